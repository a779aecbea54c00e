#pragma once
#include "platform/TextFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// An INI file read and written key by key, with the Windows private-profile rules:
// section and key names match without regard to case (the first match wins), blanks around
// names and values are ignored, a value in matching quotes is read without them, and a
// value is read up to 2047 characters. A write replaces the value in its line and keeps
// every other byte of the file; a missing key goes to the end of its section and a missing
// section to the end of the file. Each write replaces the file atomically at once; the
// folder is never created. Creating the object touches no file.
class TIniFile {
public:
  // access: who may read the file after a write (FileAccess::OwnerOnly for files that
  // hold a secret); links: whether a write goes through a link (the user's settings) or
  // refuses it (a project's files).
  explicit TIniFile(std::string path, FileAccess access = FileAccess::Default, LinkRule links = LinkRule::Refuse)
      : path_(std::move(path)), access_(access), links_(links) {}

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // The fallback for an absent key, an empty value or a text that is not a whole number.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const;

  // Throw EIniFileException "Unable to write to <path>" when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  // Several keys of one section in one replacement of the file: the same result as writing
  // them one by one, at the cost of one write.
  void WriteStrings(const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& values);

private:
  std::string path_;
  FileAccess access_;
  LinkRule links_;
};

// One section of an INI text, read by the same rules as TIniFile::ReadString.
struct IniSection {
  std::string Name;
  std::string Body;  // the lines after its header, byte for byte
  std::vector<std::pair<std::string, std::string>> Keys;  // name and value, in file order
  // The first key of that name, regardless of case.
  std::optional<std::string> Value(const std::string& key) const;
};

// Every section of an INI text in file order, in one pass. A file of many sections is read
// this way: TIniFile reads the whole file for each key.
std::vector<IniSection> ParseIniSections(std::string bytes);

}  // namespace quorvane
