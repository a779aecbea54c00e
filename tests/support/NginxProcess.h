#pragma once
#include <string>
#include <sys/types.h>

// nginx on 127.0.0.1 serving a folder as it is, started in the foreground (one process, no
// daemon) for one test and stopped with it. With TLS, a certificate for 127.0.0.1 signed by
// a CA that openssl makes for this server alone (caFile()). The access log records each
// request as: URI "User-Agent" "Referer".
class NginxProcess {
public:
  // httpConf and serverConf: more directives for the http and the server block (a request
  // limit, headers).
  NginxProcess(const std::string& root, bool tls, const std::string& httpConf = "",
               const std::string& serverConf = "");
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  std::string Url(const std::string& path) const;  // "http(s)://127.0.0.1:PORT" + path
  std::string caFile() const { return dir_ + "ca.pem"; }
  std::string accessLog() const;

private:
  std::string dir_;
  bool tls_;
  int port_ = 0;
  pid_t pid_ = -1;
};
