#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// The one reader of whole files, for every file the programs read: settings, projects,
// logs and tiles may be anything a folder can hold, so none may make a reader wait for ever
// or fill the memory.

enum class ReadResult {
  Ok,          // bytes hold the whole file
  Missing,     // no file of that name (a folder in its place counts as none)
  NotRegular,  // a pipe, a socket, a device: never read, never waited for
  TooLarge,    // more than maxBytes (by its size, or grown past it while being read)
  Unreadable,  // there, but it cannot be opened or read (no permission, an I/O error)
};

// Reads the file at path into bytes, which is left empty unless the result is Ok. The file
// is opened without blocking (a pipe does not wait for a writer), taken only when the open
// descriptor is a regular file of at most maxBytes, and never read past maxBytes + 1 bytes
// even when it grows meanwhile. Safe from any thread.
ReadResult ReadRegularFile(const std::string& path, std::string& bytes,
                           size_t maxBytes = SIZE_MAX);

// Which file a name gave: the same device and inode are the same file.
struct FileIdentity {
  uint64_t Device = 0, Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// As ReadRegularFile, but a name that is a symbolic link is NotRegular: never followed,
// for files taken from a folder someone else may fill. identity (when given) receives the
// file that was read.
ReadResult ReadRegularFileNoFollow(const std::string& path, std::string& bytes,
                                   size_t maxBytes = SIZE_MAX, FileIdentity* identity = nullptr);

// The file the name itself gives (a symbolic link is not followed); nothing when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// "ok", "missing", "not a regular file", "too large", "unreadable": for messages and tests.
const char* ReadResultName(ReadResult r);

}  // namespace quorvane
