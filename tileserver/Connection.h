#pragma once
#include "HeadBuffer.h"
#include "PollWait.h"

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <sys/socket.h>

namespace quorvane {

namespace tileserver {

class HandBack;

enum class ReadResult { Again, Closed };

// One client's socket and what is known of it between requests: the bytes it sent, the
// answer being gathered, its request budget and the clock of the head it owes. Made by
// OpenConnections when the accepting thread accepts the socket; held by one thread at a
// time (the accepting thread while it waits for a request, one worker while its requests
// are answered; WorkQueue and HandBack pass it between them); freed when it is closed.
struct Connection {
  int fd = -1;  // -1 once closed
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
  HeadBuffer in;
  std::string out;  // answer bytes not sent yet (ConnectionStream's)
  int requestsLeft = 0;
  bool headStarted = false;        // the head clock runs
  bool peerClosed = false;         // the client sent everything it will send
  // An answer begun on the accepting thread lies partly in out for a worker to send, and
  // whether the connection ends after it.
  bool answerUnsent = false;
  bool closeAfterAnswer = false;
  // Where a worker gives the connection back to wait: the accepting loop that holds it.
  HandBack* home = nullptr;
  Clock::time_point headDeadline;  // the whole head by then

  // The accepting thread's, while the connection waits.
  Clock::time_point deadline;  // closed at this time
  bool registered = false;     // added to the epoll set
  // WaitingList's.
  std::list<Connection*>::iterator waitingAt;
  bool waiting = false;

  // The addresses as the HTTP library asks for them, looked up once (ConnectionStream's).
  struct Addresses {
    std::string remoteIp, localIp;
    int remotePort = -1, localPort = -1;
    bool haveRemote = false, haveLocal = false;
  } addresses;

  void StartHead(Clock::time_point now, std::chrono::milliseconds timeout) {
    headStarted = true;
    headDeadline = now + timeout;
  }

  // Reads what has arrived without blocking; stops once a whole head is buffered. The head
  // clock starts with its first byte. Closed: the connection must end now (error, head
  // too large, or the client left without a complete request).
  ReadResult ReadHead(Clock::time_point now, std::chrono::milliseconds headTimeout);

  // A connection going back to wait keeps no buffer of a large answer or request.
  void ShedBuffers();
};

// The count of open client sockets, and the making and closing of their Connections. One
// per ConnectionLoop, living as long as it: the accepting thread opens connections, and
// whichever thread holds a connection closes it.
class OpenConnections {
public:
  int Count() const { return open_.load(); }
  Connection* Open(int fd, const sockaddr_storage& peer, socklen_t peerLength);
  // Closes the socket but keeps the object, for a holder that may still meet its address
  // (the accepting thread within one batch of events); Free it afterwards.
  void CloseSocket(Connection* c);
  static void Free(Connection* c) { delete c; }
  // Closes the socket and frees the object.
  void Close(Connection* c);

private:
  std::atomic<int> open_{0};
};

}  // namespace tileserver

}  // namespace quorvane
