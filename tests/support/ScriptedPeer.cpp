#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>


namespace {

using Clock = std::chrono::steady_clock;

// A script gives up on a client that neither reads nor closes for this long, so a broken
// client fails its test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kPollMs = 50;  // how often a waiting script looks at the stop flag

// Waits for events on fd in short steps; 0 when the peer is stopping or patience ran out.
short WaitFor(int fd, short events, const std::atomic<bool>& stopping) {
  const auto deadline = Clock::now() + kPatience;
  while (!stopping.load() && Clock::now() < deadline) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, kPollMs);
    if (n < 0 && errno != EINTR) return POLLERR;
    if (n > 0) return p.revents;
  }
  return 0;
}

}  // namespace

std::string PeerConnection::ReadRequest() {
  for (;;) {
    if (const size_t end = pending_.find("\r\n\r\n"); end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      return head;
    }
    if (WaitFor(fd_, POLLIN, stopping_) == 0) return {};
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    pending_.append(buf, size_t(n));
  }
}

bool PeerConnection::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const short ev = WaitFor(fd_, POLLOUT, stopping_);
    if (!(ev & POLLOUT)) return false;
    const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += size_t(n);
    sent_ += n;
  }
  return true;
}

bool PeerConnection::WaitForClose() {
  for (;;) {
    if (WaitFor(fd_, POLLIN, stopping_) == 0) return false;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // an orderly close or a reset: either way the client is gone
  }
}

ScriptedPeer::ScriptedPeer(Script script, int port) : script_(std::move(script)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 16) != 0) {
    close(listenFd_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  stopping_.store(true);
  shutdown(listenFd_, SHUT_RDWR);  // wakes the accept
  {
    std::lock_guard<std::mutex> lock(currentMutex_);
    if (currentFd_ >= 0) shutdown(currentFd_, SHUT_RDWR);
  }
  thread_.join();
  close(listenFd_);
}

std::string ScriptedPeer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedPeer::Serve() {
  while (!stopping_.load()) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ++accepted_;
    {
      std::lock_guard<std::mutex> lock(currentMutex_);
      currentFd_ = fd;
    }
    PeerConnection connection(fd, stopping_);
    try {
      script_(connection);
    } catch (...) {
      // A failing script only ends its connection; the test sees what the client saw.
    }
    sent_ += connection.BytesSent();
    {
      std::lock_guard<std::mutex> lock(currentMutex_);
      currentFd_ = -1;
    }
    close(fd);
    ++finished_;
  }
}

std::string RequestKey(const std::string& head) {
  const size_t t = head.find("t=");
  if (t == std::string::npos) return {};
  const size_t end = head.find_first_of(" &\r\n", t + 2);
  return head.substr(t + 2, end == std::string::npos ? std::string::npos : end - t - 2);
}
