#pragma once
#include <string>
#include <sys/types.h>

// A free TCP port on 127.0.0.1 at the moment of the call.
int FreeLoopbackPort();
bool LoopbackPortFree(int port);

// tinyproxy on 127.0.0.1 with basic authentication, started in the foreground for one test
// and stopped with it.
class ProxyProcess {
public:
  ProxyProcess(const std::string& user, const std::string& password);
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  int port() const { return port_; }
  // What the proxy logged about the requests it relayed.
  std::string log() const;

private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

