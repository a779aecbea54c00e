#pragma once
#include "platform/Errors.h"

#include <curl/curl.h>
#include <string>

// A failed request. Its message is the status line without the protocol version
// ("404 Not Found", the reason phrase as the server sent it) when there was an answer,
// otherwise libcurl's description of the failure.
class EHttpError : public Exception {
public:
  EHttpError(const std::string& message, long status) : Exception(message), status_(status) {}
  long Status() const { return status_; }  // 0 when there was no answer

private:
  long status_;
};

// One HTTP/1.1 client over a libcurl handle, used by one thread. The connection is kept
// alive between requests. Redirects are not followed; proxy environment variables are
// never consulted.
class THttpClient {
public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Route requests through an HTTP proxy; a user name sends basic authentication to it.
  // An empty host keeps the connection direct. A port outside 0..65535 throws Exception.
  void SetProxy(const std::string& host, int port, const std::string& user,
                const std::string& password);

  // GET url; on a 2xx answer body holds the whole body, otherwise throws EHttpError.
  void Get(const std::string& url, std::string& body);

  // Connections opened so far: 1 for any number of requests to one keep-alive peer.
  long ConnectionsOpened() const { return connections_; }

private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);

  CURL* curl_;
  char error_[CURL_ERROR_SIZE];
  std::string* body_ = nullptr;
  std::string statusLine_;
  long connections_ = 0;
};
