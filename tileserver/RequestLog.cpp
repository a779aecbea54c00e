/*
 * Formats one tab-separated record per request and appends it to a log file shared by threads, one
 * locked, flushed write per line.
 */
#include "RequestLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quorvane {

namespace tileserver {

namespace {

void AppendField(std::string& out, std::string_view field) {
  // Replacing rather than escaping keeps each record on one line with tabs only between fields.
  for (char c : field) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

}  // namespace

std::string FormatRequestLine(double arrival, std::string_view method, std::string_view target,
                              std::string_view key, const HeaderList& headers) {
  char time[48];
  std::snprintf(time, sizeof time, "%.6f\t", arrival);
  std::string line = time;
  AppendField(line, method);
  line += '\t';
  AppendField(line, target);
  line += '\t';
  AppendField(line, key);
  for (const auto& [name, value] : headers) {
    line += '\t';
    AppendField(line, name);
    line += ": ";
    AppendField(line, value);
  }
  line += '\n';
  return line;
}

// "a" appends; the "e" flag is glibc's close-on-exec.
RequestLog::RequestLog(const std::string& path) : file_(std::fopen(path.c_str(), "ae")) {
  if (!file_)
    throw std::runtime_error("cannot open request log " + path + ": " + std::strerror(errno));
}

// The constructor throws on a failed open, so file_ is never null here.
RequestLog::~RequestLog() { std::fclose(file_); }

void RequestLog::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  // The lock keeps lines from different threads whole; flushing each one puts a request in the
  // file before its answer is sent.
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace tileserver

}  // namespace quorvane
