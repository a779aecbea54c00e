#include "ConnectionLoop.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace tileserver {

namespace {

using Clock = std::chrono::steady_clock;

// A request head larger than this ends the connection (the HTTP library itself refuses
// request lines and header lines over 8 KiB). Bounds the memory of a waiting connection.
constexpr size_t kMaxHeadBytes = 16 * 1024;
// After an answer a worker keeps the connection this long for its next request; then the
// connection goes back to waiting without a thread. While other requests wait for a
// worker, it keeps the connection only for a few requests in a row and a shorter time.
constexpr auto kNextRequestGrace = std::chrono::milliseconds(20);
constexpr auto kBusyNextRequestGrace = std::chrono::milliseconds(5);
constexpr int kBusyRequestsInARow = 32;
// How often waiting connections are checked against their deadlines.
constexpr auto kSweepInterval = std::chrono::milliseconds(100);
// Answers are gathered up to this size and sent with one call.
constexpr size_t kOutputBuffer = 64 * 1024;

thread_local int currentSocket = -1;

int MillisecondsUntil(Clock::time_point t, Clock::time_point now) {
  if (t <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// poll() for one event on one socket, bounded by deadline; true when it is ready.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, MillisecondsUntil(deadline, Clock::now()));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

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

struct Connection {
  int fd = -1;
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
  std::string in;       // received bytes; in[inPos..] are not consumed yet
  size_t inPos = 0;
  size_t scanned = 0;   // the end of a head was searched for before this index
  std::string out;      // answer bytes not sent yet
  int requestsLeft = 0;
  bool headStarted = false;  // the head clock runs
  bool peerClosed = false;   // the client sent everything it will send
  Clock::time_point headDeadline;  // the whole head by then
  Clock::time_point deadline;      // while waiting: closed at this time
  std::list<Connection*>::iterator waitingAt;  // while waiting: place in the waiting list
  bool waiting = false;
  bool registered = false;  // added to the epoll set
  std::string remoteIp, localIp;
  int remotePort = -1, localPort = -1;
  bool haveRemote = false, haveLocal = false;

  size_t Pending() const { return in.size() - inPos; }

  // True when a whole request head ("\r\n\r\n") is buffered.
  bool HeadComplete() {
    const size_t from = std::max(inPos, scanned);
    if (in.find("\r\n\r\n", from) != std::string::npos) return true;
    scanned = in.size() >= 3 ? std::max(inPos, in.size() - 3) : inPos;
    return false;
  }

  // Drops what the last request consumed.
  void Compact() {
    if (inPos == in.size()) {
      in.clear();
    } else if (inPos > 0) {
      in.erase(0, inPos);
    }
    inPos = 0;
    scanned = 0;
  }

  void StartHead(Clock::time_point now, std::chrono::milliseconds timeout) {
    headStarted = true;
    headDeadline = now + timeout;
  }
};

enum class ReadResult { Again, Closed };

// Reads what has arrived without blocking; stops once a whole head is buffered.
// Closed: the connection must end now (error, head too large, or the client left
// without a complete request).
ReadResult ReadAvailable(Connection& c, Clock::time_point now, std::chrono::milliseconds headTimeout) {
  char buffer[16 * 1024];
  while (!c.HeadComplete()) {
    if (c.Pending() > kMaxHeadBytes) return ReadResult::Closed;
    if (c.peerClosed) return ReadResult::Closed;
    const size_t room = std::min(sizeof buffer, kMaxHeadBytes + 1 - c.Pending());
    ssize_t n = recv(c.fd, buffer, room, MSG_DONTWAIT);
    if (n > 0) {
      if (!c.headStarted) c.StartHead(now, headTimeout);
      c.in.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      c.peerClosed = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return ReadResult::Again;
    } else {
      return ReadResult::Closed;
    }
  }
  return ReadResult::Again;
}

// The connection as the HTTP library sees it while it answers one request: reads come
// from the buffered head (more only until the head deadline), writes are gathered.
class ConnectionStream final : public httplib::Stream {
public:
  ConnectionStream(Connection& c, std::chrono::milliseconds writeTimeout)
      : c_(c), writeTimeout_(writeTimeout) {}

  bool is_readable() const override {
    return c_.Pending() > 0 || WaitFor(c_.fd, POLLIN, c_.headDeadline);
  }

  bool is_writable() const override {
    return !failed_ && WaitFor(c_.fd, POLLOUT, Clock::now() + writeTimeout_);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.Pending() == 0) {
      c_.Compact();
      if (c_.peerClosed) return 0;
      char buffer[4096];
      for (;;) {
        ssize_t n = recv(c_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          c_.in.append(buffer, static_cast<size_t>(n));
          break;
        }
        if (n == 0) {
          c_.peerClosed = true;
          return 0;
        }
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
            !WaitFor(c_.fd, POLLIN, c_.headDeadline))
          return -1;
      }
    }
    const size_t n = std::min(size, c_.Pending());
    std::memcpy(ptr, c_.in.data() + c_.inPos, n);
    c_.inPos += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    if (c_.out.size() + size > kOutputBuffer) {
      if (!Flush()) return -1;
      if (size > kOutputBuffer) return SendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    c_.out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (!c_.haveRemote)
      c_.haveRemote = IpAndPort(c_.peer, c_.peerLength, c_.remoteIp, c_.remotePort);
    ip = c_.remoteIp;
    port = c_.remotePort;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (!c_.haveLocal) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      c_.haveLocal = getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                     IpAndPort(addr, len, c_.localIp, c_.localPort);
    }
    ip = c_.localIp;
    port = c_.localPort;
  }

  socket_t socket() const override { return c_.fd; }

  // Sends what was gathered; false when the connection can no longer be used.
  bool Flush() {
    if (!failed_ && !c_.out.empty()) failed_ = !SendAll(c_.out.data(), c_.out.size());
    c_.out.clear();
    return !failed_;
  }

private:
  bool SendAll(const char* ptr, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(c_.fd, POLLOUT, Clock::now() + writeTimeout_)) return failed_ = true, false;
      } else {
        return failed_ = true, false;
      }
    }
    return true;
  }

  Connection& c_;
  std::chrono::milliseconds writeTimeout_;
  bool failed_ = false;
};

}  // namespace

class ConnectionLoop::Impl {
public:
  Impl(ConnectionLimits limits, RequestHandler handler)
      : limits_(limits), handler_(std::move(handler)) {
    limits_.Workers = std::max(1, limits_.Workers);
    limits_.MaxConnections = std::max(1, limits_.MaxConnections);
    limits_.MaxRequestsPerConnection = std::max(1, limits_.MaxRequestsPerConnection);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) {
      const std::string reason = std::strerror(errno);
      if (epoll_ >= 0) close(epoll_);
      if (wake_ >= 0) close(wake_);
      throw std::runtime_error("cannot set up connection handling: " + reason);
    }
  }

  ~Impl() {
    close(epoll_);
    close(wake_);
  }

  bool Run(int listening) {
    listen_ = listening;
    const int flags = fcntl(listen_, F_GETFL);
    if (flags < 0 || fcntl(listen_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &listenTag_;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &ev) != 0) return false;
    ev.data.ptr = &wakeTag_;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) return false;

    std::vector<std::thread> workers;
    for (int i = 0; i < limits_.Workers; ++i) workers.emplace_back([this] { WorkerLoop(); });

    std::array<epoll_event, 256> events;
    auto nextSweep = Clock::now() + kSweepInterval;
    while (!stopping_) {
      int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                         MillisecondsUntil(nextSweep, Clock::now()));
      if (n < 0 && errno != EINTR) {
        failed_ = true;
        break;
      }
      const auto now = Clock::now();
      for (int i = 0; i < n && !stopping_; ++i) {
        void* tag = events[size_t(i)].data.ptr;
        if (tag == &listenTag_) {
          AcceptAll(now);
        } else if (tag == &wakeTag_) {
          TakeBack(now);
        } else {
          OnReadable(static_cast<Connection*>(tag), now);
        }
      }
      if (now >= nextSweep) {
        Sweep(now);
        nextSweep = now + kSweepInterval;
      }
      FreeDropped();
    }

    // Stopping: nothing new is taken; workers end after their current request.
    while (!waiting_.empty()) Drop(waiting_.front());
    FreeDropped();
    {
      std::lock_guard lock(queueMutex_);
      shutdown_ = true;
    }
    queueReady_.notify_all();
    for (auto& t : workers) t.join();
    for (Connection* c : queue_) Close(c);
    queue_.clear();
    for (Connection* c : returned_) Close(c);
    returned_.clear();
    epoll_ctl(epoll_, EPOLL_CTL_DEL, listen_, nullptr);
    return !failed_;
  }

  void Stop() {
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_, &one, sizeof one);
  }

private:
  // --- the accepting thread ---

  void AcceptAll(Clock::time_point now) {
    for (int i = 0; i < 64; ++i) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      const int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        switch (errno) {
          case EAGAIN:
#if EAGAIN != EWOULDBLOCK
          case EWOULDBLOCK:
#endif
            return;
          // Errors of that one connection (see accept(2)), or a firewall's refusal.
          case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT:
          case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
          case EPERM: case ETIMEDOUT:
            continue;
          case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
            if (EvictOldest()) continue;
            PauseAccepting(now);
            return;
          default:
            failed_ = true;
            stopping_ = true;
            return;
        }
      }
      if (open_.load() >= limits_.MaxConnections && !EvictOldest()) {
        close(fd);  // every connection is being answered: refuse this one
        continue;
      }
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto* c = new Connection;
      c->fd = fd;
      c->peer = peer;
      c->peerLength = len;
      c->requestsLeft = limits_.MaxRequestsPerConnection;
      c->StartHead(now, limits_.HeadTimeout);  // a new connection owes its first head
      c->deadline = c->headDeadline;
      ++open_;
      Wait(c);
      OnReadable(c, now);  // the request often arrives with the connection
    }
  }

  void PauseAccepting(Clock::time_point now) {
    epoll_event ev{};
    ev.data.ptr = &listenTag_;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, listen_, &ev);
    acceptPausedUntil_ = now + kSweepInterval;
    acceptPaused_ = true;
  }

  // c is waiting; reads what arrived and hands a complete head to the workers.
  void OnReadable(Connection* c, Clock::time_point now) {
    if (c->fd < 0) return;  // dropped earlier in this batch
    if (ReadAvailable(*c, now, limits_.HeadTimeout) == ReadResult::Closed) {
      Drop(c);
      return;
    }
    if (c->HeadComplete()) {
      Unwait(c);
      Dispatch(c);
      return;
    }
    c->deadline = c->headStarted ? c->headDeadline : c->deadline;
    Arm(c);
  }

  // Connections workers gave back to wait for their next request.
  void TakeBack(Clock::time_point now) {
    uint64_t count;
    [[maybe_unused]] ssize_t ignored = read(wake_, &count, sizeof count);
    std::vector<Connection*> back;
    {
      std::lock_guard lock(returnedMutex_);
      back.swap(returned_);
    }
    for (Connection* c : back) {
      c->deadline = c->headStarted ? c->headDeadline : now + limits_.IdleTimeout;
      Wait(c);
      Arm(c);
    }
  }

  void Sweep(Clock::time_point now) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      Connection* c = *it++;
      if (c->deadline <= now) Drop(c);
    }
    if (acceptPaused_ && now >= acceptPausedUntil_) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &listenTag_;
      epoll_ctl(epoll_, EPOLL_CTL_MOD, listen_, &ev);
      acceptPaused_ = false;
    }
  }

  // Makes room by closing the connection that has waited longest for a request.
  bool EvictOldest() {
    if (waiting_.empty()) return false;
    Drop(waiting_.front());
    return true;
  }

  // Closes a connection the accepting thread has. The object lives on until the current
  // batch of events is handled, since a later event of the batch may name it.
  void Drop(Connection* c) {
    Unwait(c);
    close(c->fd);
    c->fd = -1;
    --open_;
    dropped_.push_back(c);
  }

  void FreeDropped() {
    for (Connection* c : dropped_) delete c;
    dropped_.clear();
  }

  void Wait(Connection* c) {
    waiting_.push_back(c);
    c->waitingAt = std::prev(waiting_.end());
    c->waiting = true;
  }

  void Unwait(Connection* c) {
    if (!c->waiting) return;
    waiting_.erase(c->waitingAt);
    c->waiting = false;
  }

  // Asks for one readiness report (one-shot: whoever handles it owns the connection).
  void Arm(Connection* c) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.ptr = c;
    if (epoll_ctl(epoll_, c->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &ev) == 0) {
      c->registered = true;
    } else {
      Drop(c);
    }
  }

  // --- any thread ---

  // By the worker that has c, or by the accepting thread outside a batch of events.
  void Close(Connection* c) {
    Unwait(c);
    close(c->fd);
    delete c;
    --open_;
  }

  void Dispatch(Connection* c) {
    {
      std::lock_guard lock(queueMutex_);
      queue_.push_back(c);
    }
    queueReady_.notify_one();
  }

  bool QueueEmpty() {
    std::lock_guard lock(queueMutex_);
    return queue_.empty();
  }

  // --- workers ---

  void WorkerLoop() {
    for (;;) {
      Connection* c = nullptr;
      {
        std::unique_lock lock(queueMutex_);
        queueReady_.wait(lock, [this] { return shutdown_ || !queue_.empty(); });
        if (shutdown_) return;
        c = queue_.front();
        queue_.pop_front();
      }
      Serve(c);
    }
  }

  // Answers the buffered request of c, and the following ones while they come at once.
  void Serve(Connection* c) {
    currentSocket = c->fd;
    for (int inARow = 1;; ++inARow) {
      const bool last = --c->requestsLeft <= 0 || stopping_;
      bool closeRequested = false;
      ConnectionStream stream(*c, limits_.WriteTimeout);
      bool ok = handler_(stream, last, closeRequested);
      ok = stream.Flush() && ok;
      if (!ok || closeRequested || last || stopping_) break;

      c->Compact();
      c->headStarted = false;
      const auto now = Clock::now();
      if (c->Pending() > 0) c->StartHead(now, limits_.HeadTimeout);
      // Wait briefly for the next request; others waiting for a worker get their turn.
      Clock::duration grace = kNextRequestGrace;
      if (!QueueEmpty())
        grace = inARow < kBusyRequestsInARow ? Clock::duration(kBusyNextRequestGrace)
                                             : Clock::duration::zero();
      const auto graceEnd = now + grace;
      bool closed = false;
      for (;;) {
        if (ReadAvailable(*c, Clock::now(), limits_.HeadTimeout) == ReadResult::Closed) {
          closed = true;
          break;
        }
        if (c->HeadComplete() || Clock::now() >= graceEnd ||
            !WaitFor(c->fd, POLLIN, graceEnd))
          break;
      }
      if (closed) break;
      if (!c->HeadComplete()) {
        currentSocket = -1;
        GiveBack(c);
        return;
      }
      if (inARow >= kBusyRequestsInARow && !QueueEmpty()) {  // take turns
        currentSocket = -1;
        Dispatch(c);
        return;
      }
    }
    currentSocket = -1;
    Close(c);
  }

  void GiveBack(Connection* c) {
    // A waiting connection keeps no buffer of a large answer.
    if (c->out.capacity() > 4096) std::string().swap(c->out);
    if (c->in.empty() && c->in.capacity() > 4096) std::string().swap(c->in);
    bool wasEmpty;
    {
      std::lock_guard lock(returnedMutex_);
      wasEmpty = returned_.empty();
      returned_.push_back(c);
    }
    if (wasEmpty) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = write(wake_, &one, sizeof one);
    }
  }

  ConnectionLimits limits_;
  RequestHandler handler_;
  int epoll_ = -1, wake_ = -1, listen_ = -1;
  char listenTag_ = 0, wakeTag_ = 0;
  std::atomic<bool> stopping_{false};
  bool failed_ = false;
  std::atomic<int> open_{0};

  // Accepting thread only.
  std::list<Connection*> waiting_;  // oldest first
  std::vector<Connection*> dropped_;  // closed during the current batch of events
  bool acceptPaused_ = false;
  Clock::time_point acceptPausedUntil_;

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Connection*> queue_;  // complete heads waiting for a worker
  bool shutdown_ = false;

  std::mutex returnedMutex_;
  std::vector<Connection*> returned_;  // given back by workers, to wait again
};

ConnectionLoop::ConnectionLoop(ConnectionLimits limits, RequestHandler handler)
    : impl_(std::make_unique<Impl>(limits, std::move(handler))) {}
ConnectionLoop::~ConnectionLoop() = default;
bool ConnectionLoop::Run(int listeningSocket) { return impl_->Run(listeningSocket); }
void ConnectionLoop::Stop() { impl_->Stop(); }
int ConnectionLoop::CurrentSocket() { return currentSocket; }

}  // namespace tileserver

}  // namespace quorvane
