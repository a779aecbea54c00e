#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

namespace tileserver {

// The bytes a connection has received and the HTTP library has not read yet, and whether
// they hold a whole request head. Owned by its Connection; filled by the accepting thread
// while the connection waits and by the worker answering it, never by both at once. Lives
// as long as the connection. No sockets: what arrives is handed to Append.
class HeadBuffer {
public:
  // A request head larger than this ends the connection (the HTTP library itself refuses
  // request lines and header lines over 8 KiB). Bounds the memory of a waiting connection.
  static constexpr size_t kMaxHeadBytes = 16 * 1024;

  size_t Pending() const { return bytes_.size() - pos_; }
  std::string_view Unread() const { return std::string_view(bytes_).substr(pos_); }
  bool Empty() const { return bytes_.empty(); }
  // More than a head may hold is buffered.
  bool TooLarge() const { return Pending() > kMaxHeadBytes; }
  // How many more bytes may be read before TooLarge: one past the limit, so it shows.
  size_t Room() const { return kMaxHeadBytes + 1 - Pending(); }

  void Append(const char* data, size_t size) { bytes_.append(data, size); }
  // Moves up to size unread bytes to to; returns how many.
  size_t Take(char* to, size_t size);

  // True when a whole request head ("\r\n\r\n") is buffered. Remembers how far it looked,
  // so bytes arriving a few at a time are not searched again and again.
  bool HeadComplete();
  // Drops what the last request consumed.
  void Compact();
  // A waiting connection keeps no large buffer once everything was read.
  void ShedIfEmpty();

private:
  std::string bytes_;  // bytes_[pos_..] are not consumed yet
  size_t pos_ = 0;
  size_t scanned_ = 0;  // the end of a head was searched for before this index
};

}  // namespace tileserver

}  // namespace quorvane
