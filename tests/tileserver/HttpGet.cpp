/*
 * Wraps one libcurl easy handle that sends requests and collects each reply into an HttpAnswer.
 * request() sets the handle's options for one call and points both callbacks at a local answer. It
 * then performs the call and reads the status and connection count. Last, it clears the per-call
 * header list and method so the next call starts as a plain GET.
 */
#include "HttpGet.h"

#include <stdexcept>


namespace {

// curl may deliver a body in many pieces, so each is appended; returning fewer bytes than given
// makes curl abort the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<HttpAnswer*>(user)->body.append(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<HttpAnswer*>(user);
  std::string line(data, size * count);
  // Counted before trimming, so CR and LF bytes are included.
  answer->headerBytes += line.size();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found": the reason is everything after the code.
    size_t codeEnd = line.find(' ', line.find(' ') + 1);
    answer->reason = codeEnd == std::string::npos ? "" : line.substr(codeEnd + 1);
    // Each status line starts a fresh header map, so only the last response's headers remain.
    answer->headers.clear();
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    size_t valueStart = line.find_first_not_of(' ', colon + 1);
    // A repeated header name keeps its last value.
    answer->headers[line.substr(0, colon)] =
        valueStart == std::string::npos ? "" : line.substr(valueStart);
  }
  return size * count;
}

}  // namespace

HttpGetter::HttpGetter() {
  // A static local runs the global init once per process; a failure makes every later construction
  // throw.
  static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (globalInit != CURLE_OK || !(curl_ = curl_easy_init()))
    throw std::runtime_error("libcurl initialisation failed");
}

HttpGetter::~HttpGetter() { curl_easy_cleanup(curl_); }

HttpAnswer HttpGetter::get(const std::string& url, const std::vector<std::string>& headers,
                           long timeoutSeconds) {
  return request("GET", url, headers, timeoutSeconds);
}

HttpAnswer HttpGetter::request(const std::string& method, const std::string& url,
                               const std::vector<std::string>& headers, long timeoutSeconds) {
  HttpAnswer answer;
  // Null restores curl's default method, GET.
  curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method == "GET" ? nullptr : method.c_str());
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  answer.code = curl_easy_perform(curl_);
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &answer.newConnections);
  // Cleared before the list is freed, so the handle never keeps a pointer to freed memory.
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_slist_free_all(list);
  return answer;
}
