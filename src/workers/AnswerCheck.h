#pragma once
#include <optional>
#include <string>

namespace quorvane {

// Nothing when a successful answer (its Content-Type as sent, its body) is a picture to
// store; otherwise why it is not, for the log: a service's XML exception with its text, a
// web page (a login page answered with 200), or any other kind of text. An answer without a
// Content-Type, or with a generic one, is judged by its first bytes.
std::optional<std::string> NotAPictureProblem(const std::string& contentType, const std::string& body);

}  // namespace quorvane
