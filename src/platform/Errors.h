#pragma once
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quorvane {

// The error family of the platform layer. Handlers that must tell "an error with a
// message" from anything else catch Exception.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // reason: what the platform said ("No space left on device"), kept apart so the message
  // stays the layer's fixed text.
  Exception(const std::string& message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}
  std::string Message() const { return what(); }
  const std::string& Reason() const { return reason_; }
  // The message followed by the reason in brackets, when there is one.
  std::string Detailed() const { return reason_.empty() ? Message() : Message() + " (" + reason_ + ")"; }

private:
  std::string reason_;
};

// The platform's text for an errno value; ELOOP is what a file of ours that is a link
// gets (we never write through one).
inline std::string SystemErrorText(int error) {
  if (error == ELOOP) return "是符號連結, 不經由它寫入";
  char buf[256];
  return strerror_r(error, buf, sizeof buf);
}

// A text that is not a whole number: "'%s' is not a valid integer value".
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A file that cannot be created: "Cannot create file %s".
class EFCreateError : public Exception {
public:
  using Exception::Exception;
};

// A settings or project file that cannot be written: "Unable to write to %s".
class EIniFileException : public Exception {
public:
  using Exception::Exception;
};

// Any other I/O failure of the layer.
class EInOutError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace quorvane
