#pragma once
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quorvane {

// Why an operation gave nothing, in words for the user.
struct Problem {
  std::string Message;
};

// A value, or the problem that kept it from being made. Its members are named as
// std::expected<T, Problem>'s (C++23), which takes its place once the compiler has it.
template <class T>
class [[nodiscard]] Result {
public:
  Result(T value) : value_(std::move(value)) {}
  Result(Problem problem) : problem_(std::move(problem)) {}

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Empty message when there is a value.
  const Problem& error() const { return problem_; }

private:
  std::optional<T> value_;
  Problem problem_;
};

// An operation that gives nothing but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Problem problem) : problem_(std::move(problem)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const Problem& error() const { return problem_; }

private:
  Problem problem_;
  bool failed_ = false;
};

}  // namespace quorvane
