/*
 * Queues connections from workers for the accepting thread and wakes that thread through a
 * non-blocking eventfd. Give rings only when the queue was empty, so a burst of gives costs one
 * write. The bell rings after the mutex is released.
 */
#include "HandBack.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvane {

namespace tileserver {

HandBack::HandBack() : bell_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (bell_ < 0)
    throw std::runtime_error(std::string("cannot set up connection handling: ") +
                             std::strerror(errno));
}

HandBack::~HandBack() { close(bell_); }

void HandBack::Give(Connection* c) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = given_.empty();
    given_.push_back(c);
  }
  if (wasEmpty) Ring();
}

void HandBack::Ring() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(bell_, &one, sizeof one);
}

std::vector<Connection*> HandBack::Take() {
  uint64_t count;
  // The counter is read, which resets it, before the queue is swapped. A Give that lands in
  // between rings again instead of being left unsignalled.
  [[maybe_unused]] ssize_t ignored = read(bell_, &count, sizeof count);
  std::vector<Connection*> back;
  std::lock_guard lock(mutex_);
  back.swap(given_);
  return back;
}

}  // namespace tileserver

}  // namespace quorvane
