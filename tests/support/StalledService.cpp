/*
 * Builds a tile service that stalls in one of three ways. NeverAnswers and Trickles run a
 * ScriptedPeer whose script answers servedFirst requests with tagged tile bodies, then holds the
 * next request. The script sets held_ when that request arrives and gone_ when the client drops
 * it. NeverAccepts instead fills a listening socket's zero backlog with its own nonblocking
 * connects. It then counts entries in the kernel's TCP table to see whether a client's connect is
 * pending. InFlight and ClientGone read those flags or counts from the test thread.
 */
#include "StalledService.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>


namespace {

constexpr auto kTrickleFor = std::chrono::seconds(30);  // "forever" for any test here

}  // namespace

const char* StallName(Stall stall) {
  switch (stall) {
    case Stall::NeverAnswers: return "accepts and never answers";
    case Stall::Trickles: return "sends a head, then 300 bytes a second";
    case Stall::NeverAccepts: return "never completes the connect";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

StalledService::StalledService(Stall stall, int servedFirst) : stall_(stall) {
  if (stall == Stall::NeverAccepts) {
    // With a backlog of 0 the kernel queues one set-up connection and then drops further
    // connection requests, so a client's connect stays pending while nobody accepts.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listenFd_, 0) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // At most 8 connects. The first one not writable within 300 ms is pending, so the queue is
    // full and any later connect will wait too; ownPending_ records that one.
    for (int i = 0; i < 8 && ownPending_ == 0; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(fd);
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 300) == 0) ownPending_ = 1;
    }
    if (ownPending_ == 0) throw std::runtime_error("the connect queue would not fill");
    return;
  }
  peer_ = std::make_unique<ScriptedPeer>([this, servedFirst](PeerConnection& c) {
    for (int i = 0; i < servedFirst; ++i) {
      if (c.ReadRequest().empty()) return;
      const std::string body = ServedBody(i);
      if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body))
        return;
    }
    if (c.ReadRequest().empty()) return;
    // Set only after the held request's head has been read, so InFlight means the request really
    // reached the service.
    held_ = true;
    if (stall_ == Stall::NeverAnswers) {
      if (c.WaitForClose()) gone_ = true;
      return;
    }
    // The announced length of 1000000 bytes is far more than 30 s at 300 bytes a second (9000
    // bytes) delivers, so the client never sees a complete body.
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) {
      gone_ = true;
      return;
    }
    const auto end = std::chrono::steady_clock::now() + kTrickleFor;
    // Stopping() turns true when the peer is destroyed, so the trickle ends with the test.
    while (std::chrono::steady_clock::now() < end && !c.Stopping()) {
      if (!c.Send(std::string(30, 't'))) {
        gone_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

StalledService::~StalledService() {
  // Members are destroyed in reverse order, which would destroy held_ and gone_ before peer_.
  // Resetting the peer first joins its thread while the flags its script writes still exist.
  peer_.reset();
  for (int fd : fillers_) close(fd);
  if (listenFd_ >= 0) close(listenFd_);
}

std::string StalledService::BaseUrl() const {
  const std::string path = "/kh?n=404&v=20&t=";
  // NeverAccepts has no peer, so the address is built from the listening socket's own port.
  return peer_ ? peer_->Url(path) : "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Connects to our port still waiting to be set up (SYN-SENT in the kernel's table).
int StalledService::PendingConnects() const {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  char remote[16];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port_);
  int n = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state;
    fields >> slot >> local >> rem >> state;
    if (rem == remote && state == "02") ++n;
  }
  return n;
}

bool StalledService::InFlight() const {
  // Our own pending connect accounts for ownPending_ entries; any more means the client's connect
  // is waiting.
  if (stall_ == Stall::NeverAccepts) return PendingConnects() > ownPending_;
  return held_.load();
}

bool StalledService::ClientGone() const {
  // Back to only our own entry means the client has abandoned its connect.
  if (stall_ == Stall::NeverAccepts) return PendingConnects() == ownPending_;
  return gone_.load();
}
