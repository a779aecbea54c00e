#pragma once
#include "WholePictures.h"
#include "ScriptedPeer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A tile service on 127.0.0.1 that holds a client's request in one phase for as long as the
// test lasts, for tests of what ends a request under way. It serves one client at a time.
enum class Stall {
  NeverAnswers,  // accepts and reads the request, then sends nothing
  Trickles,      // sends a success head, then 300 body bytes a second (30 every 100 ms)
  NeverAccepts,  // the connection is never set up: the client stays in its connect phase
};

const char* StallName(Stall stall);

class StalledService {
public:
  // servedFirst: requests answered at once (a small tile body each) on the connection before
  // the one that is held; NeverAccepts answers none.
  explicit StalledService(Stall stall, int servedFirst = 0);
  ~StalledService();
  StalledService(const StalledService&) = delete;
  StalledService& operator=(const StalledService&) = delete;

  // The address a tile key is appended to.
  std::string BaseUrl() const;
  // The held request has reached the service (for NeverAccepts: a connect is pending).
  bool InFlight() const;
  // The client has given up the held request (closed its connection or its connect).
  bool ClientGone() const;
  // The body each of the first requests is answered with.
  static std::string ServedBody(int i) { return TaggedJpeg("tile " + std::to_string(i)); }

private:
  int PendingConnects() const;

  const Stall stall_;
  std::unique_ptr<ScriptedPeer> peer_;
  std::atomic<bool> held_{false}, gone_{false};
  // NeverAccepts: a listening socket whose queue of set-up connections is full, the
  // connections that fill it, and how many further connects of our own were already pending.
  int listenFd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  int ownPending_ = 0;
};

