/*
 * Reads and writes a project set, a small INI text that lists project file names in order.
 * ProjectSetText builds the "[SET]" section with Count and numbered Project keys, and
 * WriteProjectSet saves that text in one atomic step. ReadProjectSet reads the same keys back and
 * accepts a count from 1 to 64. It checks each name, makes sure the file exists and refuses
 * duplicates by their resolved path, then returns the paths joined with the set file's folder.
 */
#include "project/ProjectSet.h"
#include "platform/Texts.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvane {

namespace {

// The file's path with every link and "." resolved; the path itself when it cannot be.
std::string RealPath(const std::string& path) {
  // With a null buffer, realpath allocates its result, and that result must be released with free.
  // When it fails, for example on a dangling link, the text as given is compared instead.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace

bool IsSetFile(const std::string& path) {
  const std::string ext = kSetExtension;
  // The path must be strictly longer than the extension, so a bare ".vexaset" is not a set file;
  // "a.vexaset" (9 characters) passes and its last 8 characters are compared.
  return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

std::string ProjectSetText(const std::vector<std::string>& names) {
  // For example, {"A_z12.vexa","A_z13.vexa"} gives
  // "[SET]\r\nCount=2\r\nProject1=A_z12.vexa\r\nProject2=A_z13.vexa\r\n". Keys are numbered from
  // 1, as ReadProjectSet reads them.
  std::string text = "[SET]\r\nCount=" + std::to_string(names.size()) + "\r\n";
  for (size_t i = 0; i < names.size(); ++i)
    text += "Project" + std::to_string(i + 1) + "=" + names[i] + "\r\n";
  return text;
}

Result<void> WriteProjectSet(const std::string& path, const std::vector<std::string>& names) {
  if (!SaveFileAtomically(path, ProjectSetText(names)))
    return Problem{QTr("ProjectSet", "無法寫入專案組 %1: %2").arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(errno))).toStdString()};
  return {};
}

Result<ProjectSet> ReadProjectSet(const std::string& path) {
  if (!FileExists(path)) return Problem{QTr("ProjectSet", "找不到專案組: %1").arg(QString::fromStdString(path)).toStdString()};
  const TIniFile ini(path);
  const int count = ini.ReadInteger("SET", "Count", 0);
  // A missing Count reads as 0 and is refused like any file that is not a set; the upper bound of
  // 64 limits the loop below.
  if (count <= 0 || count > 64) return Problem{QTr("ProjectSet", "不是專案組檔: %1").arg(QString::fromStdString(path)).toStdString()};
  ProjectSet set{path, {}};
  const std::string folder = ExtractFilePath(path);
  std::vector<std::string> reals;
  for (int i = 1; i <= count; ++i) {
    const std::string name = ini.ReadString("SET", "Project" + std::to_string(i), "");
    // The name is appended directly to the set's folder, so a '/' could reach another folder, and
    // "." or ".." would name a folder rather than a file.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      return Problem{QTr("ProjectSet", "專案組 %1 的第 %2 個專案名稱無效").arg(QString::fromStdString(path), QString::number(i)).toStdString()};
    if (!FileExists(folder + name))
      return Problem{QTr("ProjectSet", "專案組 %1 的專案不存在: %2").arg(QString::fromStdString(path), QString::fromStdString(folder + name)).toStdString()};
    // The same project twice (its name again, or a link to it) would be estimated, run and
    // refreshed twice: refused, naming both places.
    const std::string real = RealPath(folder + name);
    // Each resolved path is compared with every earlier one (at most 64). j + 1 turns the index
    // back into the set's 1-based numbering for the message.
    for (size_t j = 0; j < reals.size(); ++j)
      if (reals[j] == real)
        return Problem{QTr("ProjectSet", "專案組 %1 的第 %2 個專案與第 %3 個是同一個專案: %4")
                           .arg(QString::fromStdString(path), QString::number(i), QString::number(j + 1),
                                QString::fromStdString(folder + name))
                           .toStdString()};
    reals.push_back(real);
    // The listed path is kept, not the resolved one, so callers and messages see the name as it
    // was written.
    set.ProjectPaths.push_back(folder + name);
  }
  return set;
}

}  // namespace quorvane
