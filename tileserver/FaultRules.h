#pragma once
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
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
  enum class Reply { Normal, Status, Empty, Close };

  std::string Pattern;  // key prefix, or the whole key when exact
  bool Exact = false;
  bool AnyKey = false;  // "*"
  int DelayMs = 0;
  Reply Answer = Reply::Normal;
  int Status = 0;
  std::string Location;
  // With a status: a Retry-After header of so many seconds, or of an HTTP date so many
  // seconds after the answer (-1: none).
  int RetryAfterSeconds = -1;
  bool RetryAfterAsDate = false;
  int FirstRequests = 0;  // > 0: applies to the first so many requests for each key only
  int Line = 0;

  bool Matches(std::string_view key) const;
};

// An ordered list of rules; the first one matching a key decides its answer.
class FaultRules {
public:
  FaultRules() : counts_(std::make_unique<Counts>()) {}
  static FaultRules Parse(std::string_view text);  // throws RulesError
  static FaultRules Load(const std::string& path);  // throws std::runtime_error, RulesError

  // nullptr when no rule matches: the key is served normally. Counts the request against
  // the rules limited to a key's first requests (safe from any thread).
  const FaultRule* Match(std::string_view key);
  const std::vector<FaultRule>& rules() const { return rules_; }

private:
  struct Counts {
    std::mutex Mutex;
    std::unordered_map<std::string, int> ByRuleAndKey;  // "line:key"
  };
  std::vector<FaultRule> rules_;
  std::unique_ptr<Counts> counts_;
};

}  // namespace tileserver

}  // namespace quorvane
