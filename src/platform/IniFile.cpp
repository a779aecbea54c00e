#include "platform/IniFile.h"

#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

constexpr size_t kMaxValueLength = 2047;

std::string Trim(const std::string& s) {
  const char* blanks = " \t";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One line of the file with its own line end, so that a rewrite keeps it byte for byte.
struct Line {
  std::string text;
  std::string end;
};

std::vector<Line> SplitKeepingEnds(const std::string& bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    size_t endLen = (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
    lines.push_back({bytes.substr(start, i - start), bytes.substr(i, endLen)});
    i += endLen - 1;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back({bytes.substr(start), ""});
  return lines;
}

std::optional<std::string> SectionName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  const size_t close = t.find(']');
  return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// Key name of a "name=value" line, or nothing for other lines.
std::optional<std::string> KeyName(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string ValueOf(const std::string& line) {
  std::string v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  if (v.size() > kMaxValueLength) {
    size_t cut = kMaxValueLength;
    // Never end inside a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
    v.resize(cut);
  }
  return v;
}

const std::string kBom = "\xEF\xBB\xBF";

// Where a key lives: the index of its line, or where the section ends.
struct Place {
  std::optional<size_t> sectionLine;
  std::optional<size_t> keyLine;
  size_t lastContentLine = 0;  // last non-blank line of the section
};

Place Find(const std::vector<Line>& lines, const std::string& section, const std::string& key) {
  Place p;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (p.sectionLine) break;  // the first matching section is the one that counts
      if (SameName(*name, section)) {
        p.sectionLine = i;
        p.lastContentLine = i;
      }
      continue;
    }
    if (!p.sectionLine) continue;
    if (!Trim(lines[i].text).empty()) p.lastContentLine = i;
    if (!p.keyLine) {
      if (auto k = KeyName(lines[i].text); k && SameName(*k, key)) p.keyLine = i;
    }
  }
  return p;
}

enum class IniRead { Read, Absent, Unreadable };

// Settings and project files are a few kilobytes; a far larger file is none of ours.
constexpr size_t kMaxIniBytes = size_t(16) << 20;

IniRead ReadIfExists(const std::string& path, std::string& bytes) {
  switch (ReadRegularFile(path, bytes, kMaxIniBytes)) {
    case ReadResult::Ok: return IniRead::Read;
    case ReadResult::Missing: return IniRead::Absent;
    default: return IniRead::Unreadable;
  }
}

// An editor's byte-order mark must not hide the first section; a write keeps it.
std::string TakeBom(std::string& bytes) {
  if (bytes.compare(0, kBom.size(), kBom) != 0) return {};
  bytes.erase(0, kBom.size());
  return kBom;
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  std::string bytes;
  if (ReadIfExists(path_, bytes) != IniRead::Read) return fallback;
  TakeBom(bytes);
  const auto lines = SplitKeepingEnds(bytes);
  const Place p = Find(lines, Trim(section), Trim(key));
  return p.keyLine ? ValueOf(lines[*p.keyLine].text) : fallback;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t fallback) const {
  return StrToIntDef(ReadString(section, key, ""), fallback);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  WriteStrings(section, {{key, value}});
}

void TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  if (values.empty()) return;
  const std::string sec = Trim(section);
  std::string bytes;
  // A file that exists but cannot be read must not be replaced by the keys we know.
  if (ReadIfExists(path_, bytes) == IniRead::Unreadable)
    throw EIniFileException("Unable to write to " + path_);
  const std::string bom = TakeBom(bytes);
  auto lines = SplitKeepingEnds(bytes);

  for (const auto& [key, value] : values) {
    const std::string k = Trim(key);
    const Place p = Find(lines, sec, k);
    if (p.keyLine) {
      lines[*p.keyLine].text = *KeyName(lines[*p.keyLine].text) + "=" + value;
      continue;
    }
    // A last line without its end gets one before anything is added after it.
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = "\r\n";
    if (p.sectionLine) {
      lines.insert(lines.begin() + std::ptrdiff_t(p.lastContentLine + 1), Line{k + "=" + value, "\r\n"});
    } else {
      lines.push_back({"[" + sec + "]", "\r\n"});
      lines.push_back({k + "=" + value, "\r\n"});
    }
  }

  std::string out = bom;
  for (const auto& l : lines) out += l.text + l.end;
  if (!WritableOrAbsent(path_)) throw EIniFileException("Unable to write to " + path_);
  if (!SaveFileAtomically(path_, out, access_, links_))
    throw EIniFileException("Unable to write to " + path_, SystemErrorText(errno));
}

std::optional<std::string> IniSection::Value(const std::string& key) const {
  const std::string k = Trim(key);
  for (const auto& [name, value] : Keys)
    if (SameName(name, k)) return value;
  return std::nullopt;
}

std::vector<IniSection> ParseIniSections(std::string bytes) {
  TakeBom(bytes);
  std::vector<IniSection> sections;
  for (const Line& line : SplitKeepingEnds(bytes)) {
    if (auto name = SectionName(line.text)) {
      sections.push_back({*name, {}, {}});
      continue;
    }
    if (sections.empty()) continue;
    IniSection& s = sections.back();
    s.Body += line.text + line.end;
    if (auto k = KeyName(line.text)) s.Keys.emplace_back(*k, ValueOf(line.text));
  }
  return sections;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, IntToStr(value));
}

}  // namespace quorvane
