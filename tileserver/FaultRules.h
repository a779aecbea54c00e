#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace tileserver {

// A misconfigured rules file; the message names the line.
class RulesError : public std::runtime_error {
public:
  RulesError(int line, const std::string& what);
  int line() const { return line_; }

private:
  int line_;
};

struct FaultRule {
  enum class Answer { Normal, Status, Empty, Close };

  std::string pattern;  // key prefix, or the whole key when exact
  bool exact = false;
  bool anyKey = false;  // "*"
  int delayMs = 0;
  Answer answer = Answer::Normal;
  int status = 0;
  std::string location;
  int line = 0;

  bool Matches(std::string_view key) const;
};

// An ordered list of rules; the first one matching a key decides its answer.
class FaultRules {
public:
  FaultRules() = default;
  static FaultRules Parse(std::string_view text);  // throws RulesError
  static FaultRules Load(const std::string& path);  // throws std::runtime_error, RulesError

  // nullptr when no rule matches: the key is served normally.
  const FaultRule* Match(std::string_view key) const;
  const std::vector<FaultRule>& rules() const { return rules_; }

private:
  std::vector<FaultRule> rules_;
};

}  // namespace tileserver

}  // namespace quorvane
