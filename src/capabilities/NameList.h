#pragma once
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvane {

// Names a layer has (systems, styles, formats), those it inherits first. A copy shares what
// it was copied from rather than copying it: a WMS's thousands of nested layers inherit the
// same thousands of systems, and a copy each would grow with the square of the document.
class NameList {
 public:
  NameList() = default;
  NameList(std::initializer_list<std::string> names);

  // Adds name unless it is there already or empty; a set tells, not a walk of the list.
  void Add(std::string_view name);
  bool Contains(std::string_view name) const;
  bool Empty() const { return size_ == 0; }
  size_t Size() const { return size_; }
  // Every name, inherited ones first, each in the order it was added.
  std::vector<std::string> Values() const;
  std::string Front() const;  // "" when empty
  bool operator==(const std::vector<std::string>& names) const { return Values() == names; }

 private:
  // One layer's own names on top of those it inherits; shared, never changed once shared.
  // Seen views the names Own keeps (a deque does not move them as it grows).
  struct Part {
    std::shared_ptr<const Part> Below;
    std::deque<std::string> Own;
    std::unordered_set<std::string_view> Seen;
  };
  static bool Below(const Part* from, std::string_view name);
  std::shared_ptr<Part> top_;
  size_t size_ = 0;
};

// A text many layers inherit (an attribution), held once however many share it.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text);  // NOLINT: read as a plain string is
  SharedText& operator=(std::string text) { return *this = SharedText(std::move(text)); }
  const std::string& Text() const;
  operator const std::string&() const { return Text(); }  // NOLINT
  bool empty() const { return !text_; }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace quorvane
