#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

namespace tileserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One line: arrival time TAB method TAB target TAB key, then TAB "Name: value" per header.
// The time is Unix seconds with six decimals. Tabs and line breaks inside fields become
// blanks so a line stays one record.
std::string FormatRequestLine(double arrival, std::string_view method, std::string_view target,
                              std::string_view key, const HeaderList& headers);

// Appends lines to a file, flushed one by one so readers see each request before its answer.
class RequestLog {
public:
  explicit RequestLog(const std::string& path);  // throws std::runtime_error
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;
  void Write(const std::string& line);

private:
  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace tileserver

}  // namespace quorvane
