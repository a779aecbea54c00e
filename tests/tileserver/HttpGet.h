#pragma once
#include <curl/curl.h>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

struct HttpAnswer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string reason;  // from the status line
  std::map<std::string, std::string, CaseInsensitiveLess> headers;
  std::string body;
  size_t headerBytes = 0;  // everything received before the body
  long newConnections = 0;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// One libcurl easy handle: requests made through it reuse its connection.
// Redirects are not followed.
class HttpGetter {
public:
  HttpGetter();
  ~HttpGetter();
  HttpGetter(const HttpGetter&) = delete;
  HttpGetter& operator=(const HttpGetter&) = delete;
  HttpAnswer get(const std::string& url, const std::vector<std::string>& headers = {},
                 long timeoutSeconds = 20);
  // Another method ("OPTIONS"), its answer read as a GET's.
  HttpAnswer request(const std::string& method, const std::string& url,
                     const std::vector<std::string>& headers = {}, long timeoutSeconds = 20);

private:
  CURL* curl_;
};

