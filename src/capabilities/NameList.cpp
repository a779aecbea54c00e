#include "capabilities/NameList.h"

#include <algorithm>

namespace quorvane {

NameList::NameList(std::initializer_list<std::string> names) {
  for (const std::string& n : names) Add(n);
}

bool NameList::Below(const Part* from, std::string_view name) {
  for (const Part* p = from; p; p = p->Below.get())
    if (p->Seen.count(name)) return true;
  return false;
}

bool NameList::Contains(std::string_view name) const { return Below(top_.get(), name); }

void NameList::Add(std::string_view name) {
  if (name.empty()) return;
  if (!top_ || top_.use_count() > 1) {
    // A part another copy also holds stays as it is: the new name goes on a part of our own.
    if (Contains(name)) return;
    auto part = std::make_shared<Part>();
    part->Below = std::move(top_);
    top_ = std::move(part);
  } else if (Below(top_->Below.get(), name)) {
    return;
  }
  // Kept first and looked up once: a list of a million systems is a million lookups.
  top_->Own.emplace_back(name);
  if (!top_->Seen.insert(top_->Own.back()).second) {
    top_->Own.pop_back();
    return;
  }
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
