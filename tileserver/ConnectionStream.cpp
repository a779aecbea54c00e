/*
 * Implements the HTTP library's stream over a Connection. Reads drain the connection's HeadBuffer
 * and, when it is empty, fetch more with non-blocking recv, waiting no later than the head
 * deadline. Writes gather in the connection's out string up to kOutputBuffer and leave through
 * SendAll. Without mayWait, a send that would block sets deferred_ and leaves the unsent rest in
 * the out buffer, after which write only appends and Flush returns at once. failed_ sticks once a
 * send fails or times out, so every later write refuses and Flush reports false. Both addresses
 * are looked up once and cached in the connection.
 */
#include "ConnectionStream.h"

#include <array>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

namespace quorvane {

namespace tileserver {

namespace {

// Answers are gathered up to this size and sent with one call.
constexpr size_t kOutputBuffer = 64 * 1024;

// Sets port in host byte order and ip to the numeric host text, for IPv4 and IPv6 only. It is
// false for any other family, or when getnameinfo fails, and port may already be set then.
bool IpAndPort(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
  if (addr.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  else if (addr.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  else
    return false;
  std::array<char, NI_MAXHOST> text{};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, text.data(),
                  static_cast<socklen_t>(text.size()), nullptr, 0, NI_NUMERICHOST) != 0)
    return false;
  ip = text.data();
  return true;
}

}  // namespace

bool ConnectionStream::is_readable() const {
  // Buffered bytes count as readable without touching the socket. Otherwise it waits for input
  // until the head deadline, or, when it may not wait, only polls with a deadline of now.
  return c_.in.Pending() > 0 || WaitFor(c_.fd, POLLIN, mayWait_ ? c_.headDeadline : Clock::now());
}

bool ConnectionStream::is_writable() const {
  if (!mayWait_) return !failed_;  // what the socket does not take waits in the buffer
  return !failed_ && WaitFor(c_.fd, POLLOUT, Clock::now() + writeTimeout_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  // The socket is read only once the buffer is drained, and Compact first drops the consumed bytes
  // so the buffer does not keep growing across reads.
  if (c_.in.Pending() == 0) {
    c_.in.Compact();
    // Once the peer has closed, every further read reports end of stream without another recv.
    if (c_.peerClosed) return 0;
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(c_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        c_.in.Append(buffer, static_cast<size_t>(n));
        break;
      }
      if (n == 0) {
        c_.peerClosed = true;
        return 0;
      }
      if (errno == EINTR) continue;
      // On EAGAIN it waits for input as is_readable does and tries again. Any other error, or a
      // wait that ends without input, returns -1.
      if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
          !WaitFor(c_.fd, POLLIN, mayWait_ ? c_.headDeadline : Clock::now()))
        return -1;
    }
  }
  // Take returns at most size bytes, and the rest stays buffered for the next read.
  return static_cast<ssize_t>(c_.in.Take(ptr, size));
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (failed_) return -1;
  // Example: with 60 KiB gathered, an 8 KiB write would pass 64 KiB, so the gathered bytes are
  // flushed first. A 100 KiB write is then sent directly instead of being copied.
  if (!deferred_ && c_.out.size() + size > kOutputBuffer) {
    if (!Flush()) return -1;
    if (!deferred_ && size > kOutputBuffer) {
      size_t done = 0;
      if (!SendAll(ptr, size, done)) return -1;
      // If the socket stopped taking bytes partway, the unsent tail goes to the out buffer, so the
      // order of the answer is kept.
      if (deferred_) c_.out.append(ptr + done, size - done);
      return static_cast<ssize_t>(size);
    }
  }
  c_.out.append(ptr, size);
  return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  auto& a = c_.addresses;
  // A failed lookup leaves haveRemote false, so the next call tries again.
  if (!a.haveRemote) a.haveRemote = IpAndPort(c_.peer, c_.peerLength, a.remoteIp, a.remotePort);
  ip = a.remoteIp;
  port = a.remotePort;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  auto& a = c_.addresses;
  if (!a.haveLocal) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    a.haveLocal = getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                  IpAndPort(addr, len, a.localIp, a.localPort);
  }
  ip = a.localIp;
  port = a.localPort;
}

bool ConnectionStream::Flush() {
  if (deferred_) return !failed_;  // the rest is the worker's to send
  size_t done = 0;
  if (!failed_ && !c_.out.empty()) failed_ = !SendAll(c_.out.data(), c_.out.size(), done);
  // When deferred, only the sent prefix is dropped and the rest waits for the worker. On success
  // or failure the buffer is emptied.
  if (deferred_ && !failed_) c_.out.erase(0, done);
  else c_.out.clear();
  return !failed_;
}

bool ConnectionStream::SendAll(const char* ptr, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    ssize_t n = send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Without mayWait, the first EAGAIN marks the stream deferred and returns true, with done
      // counting only what was sent.
      if (!mayWait_) return deferred_ = true;
      if (!WaitFor(c_.fd, POLLOUT, Clock::now() + writeTimeout_)) return failed_ = true, false;
    } else {
      // A send returning 0, or any other error, marks the stream failed.
      return failed_ = true, false;
    }
  }
  return true;
}

}  // namespace tileserver

}  // namespace quorvane
