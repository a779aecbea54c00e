#pragma once
#include "platform/Errors.h"

#include <atomic>
#include <curl/curl.h>
#include <string>
#include <utility>

namespace quorvane {

// A failed request. Its message is the status line without the protocol version
// ("404 Not Found", the reason phrase as the server sent it) when there was an answer,
// otherwise a description of the failure (libcurl's, or the body limit's).
// Why a request got no answer at all: the server never said anything about the tile.
enum class NoAnswer {
  None,           // there was an answer (or the failure came after its first byte)
  Refused,        // connection refused
  Reset,          // the connection was closed or reset before any byte came back
  NameNotFound,   // the host name does not resolve
  TlsNotTrusted,  // the server's certificate is not trusted
  TlsFailed,      // the TLS handshake failed otherwise
  Scheme,         // not http or https
  Malformed,      // not an address the client can read
};

class EHttpError : public Exception {
public:
  EHttpError(const std::string& message, long status, std::string retryAfter = {},
             bool fromProxy = false, NoAnswer noAnswer = NoAnswer::None)
      : Exception(message), status_(status), retryAfter_(std::move(retryAfter)), fromProxy_(fromProxy),
        noAnswer_(noAnswer) {}
  long Status() const { return status_; }  // 0 when there was no well-formed answer
  // The answer's Retry-After value as sent ("" when it had none).
  const std::string& RetryAfter() const { return retryAfter_; }
  // The answer is a proxy's refusal of the tunnel, not the server's.
  bool FromProxy() const { return fromProxy_; }
  // None when the server answered; otherwise why nothing came back.
  NoAnswer WhyNoAnswer() const { return noAnswer_; }

private:
  long status_;
  std::string retryAfter_;
  bool fromProxy_;
  NoAnswer noAnswer_;
};

// A request given up because its abort flag was raised (see THttpClient::SetAbortFlag): not
// a failure of the service, and it says nothing about what the answer would have been.
class EHttpAborted : public Exception {
public:
  EHttpAborted() : Exception("Request aborted") {}
};

// What one request may cost a worker. The defaults are far above any real tile service;
// tests shorten them.
struct THttpLimits {
  long ConnectSeconds = 30;
  // A transfer slower than MinBytesPerSecond for this long ends: a dead server and one that
  // trickles a byte now and then both release the worker.
  long StallSeconds = 60;
  long MinBytesPerSecond = 256;
  // A larger body is a failure, whether or not its size was announced.
  long long MaxBodyBytes = 32LL * 1024 * 1024;
  // The whole request, connecting included, ends as a failure after this long: an answer
  // that trickles just above the speed floor releases the worker too.
  long TotalSeconds = 600;
};

// One HTTP/1.1 client over a libcurl handle, used by one thread. The connection is kept
// alive between requests. Redirects are not followed; proxy environment variables are
// never consulted.
// A header value holds no control character: a line break would start another header.
bool HeaderValueAllowed(const std::string& value);

// What a server said to identify the version of what it sent: the ETag and Last-Modified
// values as sent ("" for one it did not send).
struct HttpValidators {
  std::string ETag;
  std::string LastModified;
  bool Empty() const { return ETag.empty() && LastModified.empty(); }
  bool operator==(const HttpValidators&) const = default;
};

// The longest ETag kept. Servers send tens of bytes; one of a megabyte sent back in every
// conditional request fails it (libcurl out of memory) for good, so a longer one is dropped
// where it is read, from an answer or from the tile database, as if none was sent.
inline constexpr size_t kMaxETagBytes = 1024;
inline std::string BoundedETag(std::string etag) { return etag.size() > kMaxETagBytes ? std::string() : etag; }

// Whether a conditional request brought a new body.
enum class Freshness { Changed, NotModified };

class THttpClient {
public:
  explicit THttpClient(const THttpLimits& limits = THttpLimits());
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Route requests through an HTTP proxy; a user name sends basic authentication to it.
  // An empty host keeps the connection direct. A port outside 1..65535 throws Exception
  // (libcurl would read 0 as "the proxy's default port").
  void SetProxy(const std::string& host, int port, const std::string& user,
                const std::string& password);
  // "host:port" of the proxy requests go through; "" when they go direct.
  const std::string& ProxyAddress() const { return proxy_; }

  // Headers of every request: an empty value sends none. Values hold no control
  // characters (a line break would start another header): such a value throws Exception.
  void SetHeaders(const std::string& userAgent, const std::string& referer);

  // HTTPS certificates are checked against the CA certificates in this file instead of the
  // system's store (empty: the store). Verification itself is never turned off.
  void SetCaFile(const std::string& path);

  // A flag (owned by the caller, living as long as this client) that, once true, makes
  // Get give up: a request under way ends within about a second, in whatever phase it is
  // (connecting, waiting for the answer, receiving the body), and a later Get does not
  // start. nullptr (the default) never aborts.
  void SetAbortFlag(const std::atomic<bool>* flag) { abort_ = flag; }
  const std::atomic<bool>* AbortFlag() const { return abort_; }

  // GET url; on an answer whose status line is a well-formed 2xx, body holds the whole
  // body; anything else throws EHttpError, or EHttpAborted when the abort flag ended it.
  void Get(const std::string& url, std::string& body);

  // GET url asking only for a version other than known's: If-None-Match with its ETag and
  // If-Modified-Since with its Last-Modified (each only when known has it; neither: a plain
  // GET). A 304 answer is NotModified and leaves body empty; a 2xx is Changed with the whole
  // body; anything else throws as Get does. A validator holding a control character is
  // not sent.
  Freshness GetIfChanged(const std::string& url, std::string& body, const HttpValidators& known);

  // The validators of the last successful answer (a 2xx or a 304); a 304 that sends none
  // leaves those the request asked with.
  const HttpValidators& Validators() const { return validators_; }

  // The Content-Type of the last successful answer as sent ("" when it had none).
  const std::string& ContentType() const { return contentType_; }

  // Connections opened so far: 1 for any number of requests to one keep-alive peer.
  long ConnectionsOpened() const { return connections_; }

private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  void TakeHeaderLine(const std::string& line);
  std::string RetryAfterValue();
  std::string FinalHeader(const char* name);
  // The one request behind Get and GetIfChanged: true for a 304 when notModifiedIsAnswer.
  bool Perform(const std::string& url, std::string& body, bool notModifiedIsAnswer);

  const THttpLimits limits_;
  CURL* curl_;
  char error_[CURL_ERROR_SIZE];
  std::string* body_ = nullptr;
  bool keep_ = false;       // the current answer is a success whose body is the result
  long long received_ = 0;  // body bytes of this request, kept or not
  bool tooLarge_ = false;
  // Header blocks of this request: each starts with its status line, the last one counts.
  std::string statusLine_;
  std::string contentType_;
  HttpValidators validators_;
  bool atBlockStart_ = true;
  bool finalSeen_ = false;  // a block with a non-1xx status has ended: what follows are trailers
  long connections_ = 0;
  const std::atomic<bool>* abort_ = nullptr;
  std::string proxy_;
  bool aborted_ = false;  // this request was ended by the abort flag
};

}  // namespace quorvane
