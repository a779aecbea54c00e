#include "platform/HttpClient.h"

#include <mutex>

namespace {

// A dead server must not hold a worker for ever, but a slow one may take its time.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;  // no byte at all for this long ends the request

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

THttpClient::THttpClient() {
  GlobalInit();
  curl_ = curl_easy_init();
  if (!curl_) throw Exception("Cannot create an HTTP client");
  error_[0] = 0;
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // An empty proxy disables the proxy, including the one of http_proxy and friends, and an
  // empty no-proxy list keeps no_proxy from bypassing a proxy that is set.
  curl_easy_setopt(curl_, CURLOPT_PROXY, "");
  curl_easy_setopt(curl_, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &THttpClient::OnBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &THttpClient::OnHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
}

THttpClient::~THttpClient() { curl_easy_cleanup(curl_); }

void THttpClient::SetProxy(const std::string& host, int port, const std::string& user,
                           const std::string& password) {
  if (port < 0 || port > 65535) throw Exception("Proxy port " + std::to_string(port) + " is out of range");
  curl_easy_setopt(curl_, CURLOPT_PROXY, host.c_str());
  curl_easy_setopt(curl_, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
  curl_easy_setopt(curl_, CURLOPT_PROXYPORT, long(port));
  if (!user.empty()) {
    curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, password.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
  }
}

size_t THttpClient::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<THttpClient*>(self);
  try {
    client->body_->append(data, size * count);
  } catch (...) {
    return 0;  // libcurl ends the request with a write error
  }
  return size * count;
}

size_t THttpClient::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<THttpClient*>(self);
  const std::string line(data, size * count);
  // Each answer (a proxy's CONNECT answer, then the server's) starts with its status line.
  if (line.rfind("HTTP/", 0) == 0) {
    const size_t blank = line.find(' ');
    std::string status = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    while (!status.empty() && (status.back() == '\r' || status.back() == '\n')) status.pop_back();
    client->statusLine_ = status;
  }
  return size * count;
}

void THttpClient::Get(const std::string& url, std::string& body) {
  body.clear();
  body_ = &body;
  statusLine_.clear();
  error_[0] = 0;
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  const CURLcode rc = curl_easy_perform(curl_);
  body_ = nullptr;
  long opened = 0;
  curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &opened);
  connections_ += opened;
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    body.clear();
    long connectStatus = 0;
    curl_easy_getinfo(curl_, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    // A proxy that refused the tunnel answered: its status line is the message.
    if (connectStatus >= 300 && !statusLine_.empty()) throw EHttpError(statusLine_, connectStatus);
    // libcurl's fixed wording, not the detailed buffer: ports and timings in the detail
    // ("port 4030", "after 1302 ms") would read as refusal codes to the callers.
    throw EHttpError(curl_easy_strerror(rc), 0);
  }
  if (status < 200 || status > 299) {
    body.clear();
    throw EHttpError(statusLine_.empty() ? std::to_string(status) : statusLine_, status);
  }
}
