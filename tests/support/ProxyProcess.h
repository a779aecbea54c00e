#pragma once
#include <string>
#include <vector>
#include <sys/types.h>

// A free TCP port on 127.0.0.1 at the moment of the call.
int FreeLoopbackPort();
bool LoopbackPortFree(int port);

// Starts a server program (argv[0] found on PATH) with its output in dir's stdout.txt and
// stderr.txt, and waits (at most 5 s) until it answers on port of 127.0.0.1. Throws
// std::runtime_error naming the program (and package) when it does not start or answer.
pid_t StartLocalServer(const std::vector<std::string>& argv, const std::string& dir, int port,
                       const std::string& package);
// SIGTERM, a bounded wait, then SIGKILL.
void StopLocalServer(pid_t pid);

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

