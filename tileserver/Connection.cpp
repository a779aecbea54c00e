/*
 * Reads request heads without blocking and trims buffers between requests. OpenConnections makes
 * and closes Connection objects, keeping an atomic count of open sockets that rises in Open and
 * falls in CloseSocket, separately from freeing the object.
 */
#include "Connection.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace quorvane {

namespace tileserver {

ReadResult Connection::ReadHead(Clock::time_point now, std::chrono::milliseconds headTimeout) {
  char buffer[16 * 1024];
  while (!in.HeadComplete()) {
    // Both checks run before every recv, so a head grown too large or a client that has hung up
    // ends the read at once.
    if (in.TooLarge()) return ReadResult::Closed;
    if (peerClosed) return ReadResult::Closed;
    const size_t room = std::min(sizeof buffer, in.Room());
    ssize_t n = recv(fd, buffer, room, MSG_DONTWAIT);
    if (n > 0) {
      // The head clock starts with the first byte that arrives, not when the socket was accepted.
      if (!headStarted) StartHead(now, headTimeout);
      in.Append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      // Once the peer has closed, the next pass returns Closed unless the bytes already read
      // completed a head.
      peerClosed = true;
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

void Connection::ShedBuffers() {
  // Swapping with an empty string releases an answer buffer that grew beyond 4096 bytes.
  if (out.capacity() > 4096) std::string().swap(out);
  in.ShedIfEmpty();
}

Connection* OpenConnections::Open(int fd, const sockaddr_storage& peer, socklen_t peerLength) {
  auto* c = new Connection;
  c->fd = fd;
  c->peer = peer;
  c->peerLength = peerLength;
  ++open_;
  return c;
}

void OpenConnections::CloseSocket(Connection* c) {
  close(c->fd);
  c->fd = -1;
  --open_;
}

void OpenConnections::Close(Connection* c) {
  CloseSocket(c);
  Free(c);
}

}  // namespace tileserver

}  // namespace quorvane
