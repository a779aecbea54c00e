#pragma once
#include <QString>
#include <string>

namespace quorvane {

// The windows' texts are QString, the rest of the program's UTF-8 std::string.
inline QString U(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace quorvane
