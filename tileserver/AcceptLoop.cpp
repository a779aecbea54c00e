#include "AcceptLoop.h"

#include "Connection.h"
#include "HandBack.h"
#include "RequestWorkers.h"
#include "WorkQueue.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace quorvane {

namespace tileserver {

namespace {

// How often waiting connections are checked against their deadlines.
constexpr auto kSweepInterval = std::chrono::milliseconds(100);

// Pipelined requests of one connection answered in a row before the others get a turn.
constexpr int kAnsweredInARow = 32;

// A GET or HEAD without a body: the library reads nothing beyond the head, so answering
// it cannot wait for the client.
bool Bodiless(std::string_view head) {
  if (head.rfind("GET ", 0) != 0 && head.rfind("HEAD ", 0) != 0) return false;
  head = head.substr(0, head.find("\r\n\r\n"));
  for (size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
    const std::string_view line = head.substr(at + 1);
    for (const std::string_view name : {std::string_view("content-length:"), std::string_view("transfer-encoding:")})
      if (line.size() >= name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0)
        return false;
  }
  return true;
}

}  // namespace

AcceptLoop::AcceptLoop(const ConnectionLimits& limits, OpenConnections& open, WorkQueue& queue,
                       HandBack& handBack)
    : limits_(limits),
      open_(open),
      queue_(queue),
      handBack_(handBack),
      epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0)
    throw std::runtime_error(std::string("cannot set up connection handling: ") +
                             std::strerror(errno));
}

AcceptLoop::~AcceptLoop() { close(epoll_); }

bool AcceptLoop::Listen(int listening) {
  listen_ = listening;
  const int flags = fcntl(listen_, F_GETFL);
  if (flags < 0 || fcntl(listen_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (!WatchListening()) return false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &bellTag_;
  return epoll_ctl(epoll_, EPOLL_CTL_ADD, handBack_.Bell(), &ev) == 0;
}

// Exclusive: of several loops on the socket, one is woken for a new connection.
bool AcceptLoop::WatchListening() {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.ptr = &listenTag_;
  return epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &ev) == 0;
}

void AcceptLoop::Run() {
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
      } else if (tag == &bellTag_) {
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
}

void AcceptLoop::DropWaiting() {
  while (!waiting_.Empty()) Drop(waiting_.Oldest());
  FreeDropped();
}

void AcceptLoop::Unlisten() {
  if (!acceptPaused_) epoll_ctl(epoll_, EPOLL_CTL_DEL, listen_, nullptr);
}

void AcceptLoop::Stop() {
  stopping_ = true;
  handBack_.Ring();
}

void AcceptLoop::AcceptAll(Clock::time_point now) {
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
    if (open_.Count() >= limits_.MaxConnections && !EvictOldest()) {
      close(fd);  // every connection is being answered: refuse this one
      continue;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    Connection* c = open_.Open(fd, peer, len);
    c->home = &handBack_;
    c->requestsLeft = limits_.MaxRequestsPerConnection;
    c->StartHead(now, limits_.HeadTimeout);  // a new connection owes its first head
    c->deadline = c->headDeadline;
    waiting_.Add(c);
    OnReadable(c, now);  // the request often arrives with the connection
  }
}

void AcceptLoop::PauseAccepting(Clock::time_point now) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, listen_, nullptr);
  acceptPausedUntil_ = now + kSweepInterval;
  acceptPaused_ = true;
}

// c is waiting; reads what arrived and hands a complete head to the workers.
void AcceptLoop::OnReadable(Connection* c, Clock::time_point now) {
  if (c->fd < 0) return;  // dropped earlier in this batch
  if (c->ReadHead(now, limits_.HeadTimeout) == ReadResult::Closed) {
    Drop(c);
    return;
  }
  if (c->in.HeadComplete()) {
    waiting_.Remove(c);
    if (workers_ && limits_.InlineAnswers && Bodiless(c->in.Unread())) AnswerHere(c, now);
    else queue_.Push(c);
    return;
  }
  c->deadline = c->headStarted ? c->headDeadline : c->deadline;
  Arm(c);
}

// Answers c's buffered requests here, saving the hand-over to a worker and its wake-up.
// An answer the socket does not take at once, and a request that may have a body, go
// to a worker.
void AcceptLoop::AnswerHere(Connection* c, Clock::time_point now) {
  for (int n = 0; n < kAnsweredInARow; ++n) {
    const bool goOn = workers_->AnswerOne(c, false);
    if (c->answerUnsent) {
      queue_.Push(c);
      return;
    }
    if (!goOn) {
      Drop(c);
      return;
    }
    c->in.Compact();
    c->headStarted = false;
    if (c->in.Pending() > 0) c->StartHead(now, limits_.HeadTimeout);
    if (!c->in.HeadComplete() || !Bodiless(c->in.Unread())) break;
  }
  if (c->in.HeadComplete()) {  // more pipelined requests: a worker goes on with them
    queue_.Push(c);
    return;
  }
  c->ShedBuffers();
  c->deadline = c->headStarted ? c->headDeadline : now + limits_.IdleTimeout;
  waiting_.Add(c);
  Arm(c);
}

// Connections workers gave back to wait for their next request.
void AcceptLoop::TakeBack(Clock::time_point now) {
  for (Connection* c : handBack_.Take()) {
    c->deadline = c->headStarted ? c->headDeadline : now + limits_.IdleTimeout;
    waiting_.Add(c);
    Arm(c);
  }
}

void AcceptLoop::Sweep(Clock::time_point now) {
  for (Connection* c : waiting_.Expired(now)) Drop(c);
  if (acceptPaused_ && now >= acceptPausedUntil_) {
    WatchListening();
    acceptPaused_ = false;
  }
}

// Makes room by closing the connection that has waited longest for a request.
bool AcceptLoop::EvictOldest() {
  if (waiting_.Empty()) return false;
  Drop(waiting_.Oldest());
  return true;
}

// Closes a connection the accepting thread has. The object lives on until the current
// batch of events is handled, since a later event of the batch may name it.
void AcceptLoop::Drop(Connection* c) {
  waiting_.Remove(c);
  open_.CloseSocket(c);
  dropped_.push_back(c);
}

void AcceptLoop::FreeDropped() {
  for (Connection* c : dropped_) OpenConnections::Free(c);
  dropped_.clear();
}

// Asks for one readiness report (one-shot: whoever handles it owns the connection).
void AcceptLoop::Arm(Connection* c) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = c;
  if (epoll_ctl(epoll_, c->registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &ev) == 0) {
    c->registered = true;
  } else {
    Drop(c);
  }
}

}  // namespace tileserver

}  // namespace quorvane
