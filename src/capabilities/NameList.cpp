#include "capabilities/NameList.h"

#include <algorithm>

namespace quorvane {

NameList::NameList(std::initializer_list<std::string> names) {
  for (const std::string& n : names) Add(n);
}

bool NameList::Contains(const std::string& name) const {
  for (const Part* p = top_.get(); p; p = p->Below.get())
    if (p->Seen.count(name)) return true;
  return false;
}

void NameList::Add(const std::string& name) {
  if (name.empty() || Contains(name)) return;
  // A part another copy also holds stays as it is: the new name goes on a part of our own.
  if (!top_ || top_.use_count() > 1) {
    auto part = std::make_shared<Part>();
    part->Below = std::move(top_);
    top_ = std::move(part);
  }
  top_->Own.push_back(name);
  top_->Seen.insert(name);
  ++size_;
}

std::vector<std::string> NameList::Values() const {
  std::vector<const Part*> parts;
  for (const Part* p = top_.get(); p; p = p->Below.get()) parts.push_back(p);
  std::vector<std::string> all;
  all.reserve(size_);
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) all.insert(all.end(), (*p)->Own.begin(), (*p)->Own.end());
  return all;
}

std::string NameList::Front() const {
  const Part* first = nullptr;
  for (const Part* p = top_.get(); p; p = p->Below.get())
    if (!p->Own.empty()) first = p;
  return first ? first->Own.front() : std::string();
}

SharedText::SharedText(std::string text)
    : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}

const std::string& SharedText::Text() const {
  static const std::string kNone;
  return text_ ? *text_ : kNone;
}

}  // namespace quorvane
