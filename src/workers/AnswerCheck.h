#pragma once
#include <optional>
#include <string>

namespace quorvane {

// Nothing when a successful answer (its Content-Type as sent, its body) is a whole picture
// to store (see IsWholePicture), whatever its type says; otherwise why it is not, for the
// log: a picture cut short or broken, an empty body, a service's XML exception with its
// text, a web page (a login page answered with 200), or any other kind of text.
std::optional<std::string> NotAPictureProblem(const std::string& contentType, const std::string& body);

}  // namespace quorvane
