#include "platform/HttpClient.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace quorvane {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr size_t kOrdinaryTileBytes = 1024 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

struct Status {
  bool wellFormed = false;
  long code = 0;        // of a well-formed line
  std::string message;  // what a failure reports
};

// Well-formed: "HTTP/" version " " three digits, then CR LF or " " reason CR LF. libcurl
// reads more than that (any case, extra blanks) and would take such an answer for a tile.
Status ParseStatus(const std::string& line) {
  Status s;
  const auto at = [&](size_t k) { return k < line.size() ? line[k] : '\0'; };
  bool ok = line.compare(0, 5, "HTTP/") == 0;
  size_t i = 5;
  ok = ok && IsDigit(at(i++));
  if (ok && at(i) == '.') {
    ++i;
    ok = IsDigit(at(i++));
  }
  ok = ok && at(i++) == ' ';
  const size_t codeAt = i;
  ok = ok && IsDigit(at(i)) && IsDigit(at(i + 1)) && IsDigit(at(i + 2));
  i += 3;
  if (ok && at(i) == ' ') {
    for (++i; i < line.size() && line[i] != '\r' && line[i] != '\n'; ++i)
      if (static_cast<unsigned char>(line[i]) < 0x20 && line[i] != '\t') ok = false;
  }
  ok = ok && line.size() == i + 2 && line.compare(i, 2, "\r\n") == 0;
  if (ok) {
    s.wellFormed = true;
    s.code = std::stol(line.substr(codeAt, 3));
    s.message = line.substr(codeAt, line.size() - 2 - codeAt);  // the reason as sent
    return s;
  }
  // Whatever follows the protocol token is the best account of what the peer meant.
  const std::string t = Trim(line);
  const size_t blank = t.find_first_of(" \t");
  s.message = blank == std::string::npos ? t : Trim(t.substr(blank));
  if (s.message.empty()) s.message = t;
  return s;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = strlen(prefix);
  return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

// Failures where nothing of an answer arrived; anything else the server may have caused.
NoAnswer NoAnswerOf(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT: return NoAnswer::Refused;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return NoAnswer::Reset;
    case CURLE_COULDNT_RESOLVE_HOST: return NoAnswer::NameNotFound;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return NoAnswer::TlsNotTrusted;
    case CURLE_SSL_CONNECT_ERROR: return NoAnswer::TlsFailed;
    case CURLE_UNSUPPORTED_PROTOCOL: return NoAnswer::Scheme;
    case CURLE_URL_MALFORMAT: return NoAnswer::Malformed;
    default: return NoAnswer::None;
  }
}

// A limit as it was set, in whole units ("32 MB", "64 KB"); not a measured size.
std::string LimitText(long long bytes) {
  constexpr long long kMB = 1024 * 1024;
  if (bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

THttpClient::THttpClient(const THttpLimits& limits) : limits_(limits) {
  GlobalInit();
  curl_ = curl_easy_init();
  if (!curl_) throw Exception("Cannot create an HTTP client");
  error_[0] = 0;
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, limits_.ConnectSeconds);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, limits_.MinBytesPerSecond);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, limits_.StallSeconds);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, limits_.TotalSeconds);
  // An announced size over the limit fails before the body; an unannounced one is counted
  // in OnBody.
  curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits_.MaxBodyBytes));
  // An empty proxy disables the proxy, including the one of http_proxy and friends, and an
  // empty no-proxy list keeps no_proxy from bypassing a proxy that is set.
  curl_easy_setopt(curl_, CURLOPT_PROXY, "");
  curl_easy_setopt(curl_, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &THttpClient::OnBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &THttpClient::OnHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
  // libcurl calls this about once a second even while nothing arrives, and while it
  // connects: that is what bounds the time an abort takes.
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &THttpClient::OnProgress);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
}

THttpClient::~THttpClient() { curl_easy_cleanup(curl_); }

void THttpClient::SetProxy(const std::string& host, int port, const std::string& user,
                           const std::string& password) {
  if (port < 1 || port > 65535) throw Exception("Proxy port " + std::to_string(port) + " is out of range");
  curl_easy_setopt(curl_, CURLOPT_PROXY, host.c_str());
  proxy_ = host.empty() ? std::string() : host + ":" + std::to_string(port);
  curl_easy_setopt(curl_, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
  curl_easy_setopt(curl_, CURLOPT_PROXYPORT, long(port));
  if (!user.empty()) {
    curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, password.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
  }
}

bool HeaderValueAllowed(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

void THttpClient::SetHeaders(const std::string& userAgent, const std::string& referer) {
  if (!HeaderValueAllowed(userAgent) || !HeaderValueAllowed(referer))
    throw Exception("A request header holds a control character");
  curl_easy_setopt(curl_, CURLOPT_USERAGENT, userAgent.empty() ? nullptr : userAgent.c_str());
  curl_easy_setopt(curl_, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
}

void THttpClient::SetCaFile(const std::string& path) {
  if (!path.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, path.c_str());
}

size_t THttpClient::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<THttpClient*>(self);
  const size_t n = size * count;
  const long long limit = client->limits_.MaxBodyBytes;
  if (client->received_ + (long long)n > limit) {
    client->tooLarge_ = true;
    return 0;  // libcurl ends the request with a write error
  }
  client->received_ += (long long)n;
  if (!client->keep_) return n;  // a failure's body is never used
  std::string& body = *client->body_;
  try {
    const size_t needed = body.size() + n;
    if (needed > body.capacity()) {
      // No growth by doubling for a large body: the copies, and the freed halves the
      // allocator keeps, would hold up to twice the limit. An announced size is reserved
      // as it is; an unannounced body past any ordinary tile gets the limit once, which
      // becomes resident only as it fills.
      curl_off_t announced = -1;
      curl_easy_getinfo(client->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced >= curl_off_t(needed) && announced <= limit)
        body.reserve(size_t(announced));
      else if (needed > kOrdinaryTileBytes)
        body.reserve(size_t(limit));
    }
    body.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

size_t THttpClient::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<THttpClient*>(self);
  try {
    client->TakeHeaderLine(std::string(data, size * count));
  } catch (...) {
    return 0;
  }
  return size * count;
}

int THttpClient::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* client = static_cast<THttpClient*>(self);
  if (!client->abort_ || !client->abort_->load(std::memory_order_relaxed)) return 0;
  client->aborted_ = true;
  return 1;  // libcurl ends the request with CURLE_ABORTED_BY_CALLBACK
}

void THttpClient::TakeHeaderLine(const std::string& line) {
  // Each answer of a request (a proxy's CONNECT answer, 1xx answers, the final answer)
  // is one block of lines ended by a blank line, and its first line is its status line.
  if (line == "\r\n" || line == "\n") {
    if (!atBlockStart_) {
      const Status s = ParseStatus(statusLine_);
      if (!(s.wellFormed && s.code / 100 == 1)) finalSeen_ = true;
    }
    atBlockStart_ = true;
    return;
  }
  if (!atBlockStart_) return;
  atBlockStart_ = false;
  // After a final answer libcurl passes the trailers of a chunked body here as well; only
  // the server's answer after a proxy's tunnel answer starts with the protocol again.
  if (finalSeen_ && !StartsWithNoCase(line, "HTTP/")) return;
  statusLine_ = line;
  const Status s = ParseStatus(line);
  keep_ = s.wellFormed && s.code / 100 == 2;
}

std::string THttpClient::FinalHeader(const char* name) {
  // The final answer's header of the last request, not a proxy's or an informational one.
  struct curl_header* h = nullptr;
  if (curl_easy_header(curl_, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h)
    return {};
  return Trim(h->value);
}

std::string THttpClient::RetryAfterValue() { return FinalHeader("Retry-After"); }

void THttpClient::Get(const std::string& url, std::string& body) { Perform(url, body, false); }

Freshness THttpClient::GetIfChanged(const std::string& url, std::string& body, const HttpValidators& known) {
  struct curl_slist* headers = nullptr;
  const auto add = [&](const char* name, const std::string& value) {
    if (value.empty() || !HeaderValueAllowed(value)) return;
    struct curl_slist* more = curl_slist_append(headers, (std::string(name) + ": " + value).c_str());
    if (!more) {
      curl_slist_free_all(headers);
      throw Exception("Out of memory for a request header");
    }
    headers = more;
  };
  add("If-None-Match", known.ETag);
  add("If-Modified-Since", known.LastModified);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  bool notModified = false;
  try {
    notModified = Perform(url, body, true);
  } catch (...) {
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    throw;
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (!notModified) return Freshness::Changed;
  // A 304 may send the validators again (or newer ones); what it leaves out stays as known.
  if (validators_.ETag.empty()) validators_.ETag = known.ETag;
  if (validators_.LastModified.empty()) validators_.LastModified = known.LastModified;
  return Freshness::NotModified;
}

bool THttpClient::Perform(const std::string& url, std::string& body, bool notModifiedIsAnswer) {
  body.clear();
  if (abort_ && abort_->load(std::memory_order_relaxed)) throw EHttpAborted();
  aborted_ = false;
  body_ = &body;
  keep_ = false;
  received_ = 0;
  tooLarge_ = false;
  statusLine_.clear();
  contentType_.clear();
  validators_ = {};
  atBlockStart_ = true;
  finalSeen_ = false;
  error_[0] = 0;
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  const CURLcode rc = curl_easy_perform(curl_);
  body_ = nullptr;
  long opened = 0;
  curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &opened);
  connections_ += opened;

  // An aborted request is no answer at all, whatever part of one had arrived.
  if (rc == CURLE_ABORTED_BY_CALLBACK && aborted_) {
    body.clear();
    throw EHttpAborted();
  }

  // The status comes from our own reading of the status line, never from libcurl's code.
  const bool answered = !statusLine_.empty();
  const Status s = answered ? ParseStatus(statusLine_) : Status();
  const bool success = s.wellFormed && s.code / 100 == 2;
  const bool notModified = notModifiedIsAnswer && s.wellFormed && s.code == 304;
  if (rc == CURLE_OK && (success || notModified)) {
    validators_ = {FinalHeader("ETag"), FinalHeader("Last-Modified")};
    if (notModified) {
      body.clear();
      return true;
    }
    const char* type = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type);
    contentType_ = type ? type : "";
    return false;
  }
  body.clear();
  const long code = s.wellFormed ? s.code : 0;
  if (rc == CURLE_OK) {
    if (!answered) throw EHttpError("Answer without a status line", 0);
    throw EHttpError(s.message, code, RetryAfterValue());
  }
  // An answer that is itself a failure (a refused tunnel, a 404 with an oversized body)
  // says more than whatever then ended its transfer.
  long tunnel = 0;
  curl_easy_getinfo(curl_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  if (answered && !success && !(s.wellFormed && s.code / 100 == 1))
    throw EHttpError(s.message, code, RetryAfterValue(), tunnel != 0 && tunnel / 100 != 2);
  if (tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED)
    throw EHttpError("Answer larger than the " + LimitText(limits_.MaxBodyBytes) + " limit", 0);
  // libcurl's fixed wording, not the detailed buffer: the log line of a failure stays the
  // same from one run to the next (no ports, no timings).
  throw EHttpError(curl_easy_strerror(rc), 0, {}, false,
                   answered || received_ > 0 ? NoAnswer::None : NoAnswerOf(rc));
}

}  // namespace quorvane
