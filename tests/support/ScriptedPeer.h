#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// One accepted connection of a ScriptedPeer, as its script sees it.
class PeerConnection {
public:
  PeerConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // The head of the next request (up to and including the blank line), or "" when the
  // client closed the connection or nothing came within a generous wait.
  std::string ReadRequest();
  // Sends all of bytes; false once the client has gone (or the peer is stopping).
  bool Send(const std::string& bytes);
  // Waits (generously bounded) until the client closes its end; true when it did.
  bool WaitForClose();
  bool Stopping() const { return stopping_.load(); }
  long long BytesSent() const { return sent_; }

private:
  int fd_;
  const std::atomic<bool>& stopping_;
  std::string pending_;  // bytes read past the last request head
  long long sent_ = 0;
};

// A raw TCP peer on 127.0.0.1 for tests: a thread accepts connections one after the other
// and runs the script on each. The destructor stops it, cutting off a script that still
// sends or waits.
class ScriptedPeer {
public:
  using Script = std::function<void(PeerConnection&)>;

  // port 0 picks a free port; a fixed port that cannot be bound throws std::runtime_error.
  explicit ScriptedPeer(Script script, int port = 0);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  int Accepted() const { return accepted_.load(); }
  // Bytes the scripts sent over all connections so far.
  long long BytesSent() const { return sent_.load(); }
  // Connections whose script has returned.
  int Finished() const { return finished_.load(); }

private:
  void Serve();

  Script script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> finished_{0};
  std::atomic<long long> sent_{0};
  std::mutex currentMutex_;
  int currentFd_ = -1;
  std::thread thread_;
};

// The t= value of a request head's target ("GET /kh?n=404&v=20&t=KEY HTTP/1.1"), or "".
std::string RequestKey(const std::string& head);

