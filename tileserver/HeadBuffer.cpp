/*
 * Tracks consumption with an index into bytes_ instead of erasing on each Take. Compact moves the
 * unread bytes to the front.
 */
#include "HeadBuffer.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

namespace tileserver {

size_t HeadBuffer::Take(char* to, size_t size) {
  const size_t n = std::min(size, Pending());
  std::memcpy(to, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

bool HeadBuffer::HeadComplete() {
  const size_t from = std::max(pos_, scanned_);
  if (bytes_.find("\r\n\r\n", from) != std::string::npos) return true;
  // Keeps the last three bytes in the next search, so a "\r\n\r\n" split across two appends is
  // still found.
  scanned_ = bytes_.size() >= 3 ? std::max(pos_, bytes_.size() - 3) : pos_;
  return false;
}

void HeadBuffer::Compact() {
  if (pos_ == bytes_.size()) {
    bytes_.clear();
  } else if (pos_ > 0) {
    bytes_.erase(0, pos_);
  }
  pos_ = 0;
  scanned_ = 0;
}

void HeadBuffer::ShedIfEmpty() {
  if (bytes_.empty() && bytes_.capacity() > 4096) std::string().swap(bytes_);
}

}  // namespace tileserver

}  // namespace quorvane
