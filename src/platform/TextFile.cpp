#include "platform/TextFile.h"

#include "platform/Errors.h"

#include <QSaveFile>
#include <QString>
#include <fstream>
#include <sstream>

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EInOutError("Cannot open file " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool SaveFileAtomically(const std::string& path, const std::string& bytes) {
  // No direct-write fallback: in a folder without room for the temporary file the save
  // fails rather than risk a truncated file.
  QSaveFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& l : Lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

void TStringList::SaveToFile(const std::string& path) const {
  if (!SaveFileAtomically(path, Text())) throw EFCreateError("Cannot create file " + path);
}

void TStringList::LoadFromFile(const std::string& path) { Lines = SplitLines(ReadFileBytes(path)); }
