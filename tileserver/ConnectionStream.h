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
// Without mayWait (the accepting thread, which must never block) nothing waits: what the
// socket does not take at once stays in the connection's out buffer (Deferred) for a
// worker to send.
class ConnectionStream final : public httplib::Stream {
public:
  ConnectionStream(Connection& c, std::chrono::milliseconds writeTimeout, bool mayWait = true)
      : c_(c), writeTimeout_(writeTimeout), mayWait_(mayWait) {}

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return c_.fd; }

  // Sends what was gathered; false when the connection can no longer be used.
  bool Flush();
  // Part of the answer waits in the connection's out buffer (only without mayWait).
  bool Deferred() const { return deferred_; }

private:
  // Sends bytes, done counting what left; false when the connection failed.
  bool SendAll(const char* ptr, size_t size, size_t& done);

  Connection& c_;
  std::chrono::milliseconds writeTimeout_;
  const bool mayWait_;
  bool failed_ = false;
  bool deferred_ = false;
};

}  // namespace tileserver

}  // namespace quorvane
