#pragma once
#include "Connection.h"

#include <httplib.h>

#include <chrono>

namespace quorvane {

namespace tileserver {

// The connection as the HTTP library sees it while it answers one request: reads come
// from the buffered head (more only until the head deadline), writes are gathered and sent
// in large pieces, each allowed writeTimeout to leave. Made by the worker for each request
// on its own stack and gone after the answer's Flush; the Connection outlives it.
class ConnectionStream final : public httplib::Stream {
public:
  ConnectionStream(Connection& c, std::chrono::milliseconds writeTimeout)
      : c_(c), writeTimeout_(writeTimeout) {}

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return c_.fd; }

  // Sends what was gathered; false when the connection can no longer be used.
  bool Flush();

private:
  bool SendAll(const char* ptr, size_t size);

  Connection& c_;
  std::chrono::milliseconds writeTimeout_;
  bool failed_ = false;
};

}  // namespace tileserver

}  // namespace quorvane
