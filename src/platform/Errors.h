#pragma once
#include <stdexcept>
#include <string>

// The error family of the platform layer. Handlers that must tell "an error with a
// message" from anything else catch Exception.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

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
