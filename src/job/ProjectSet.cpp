/*
 * Writes and reads a project set: a [SET] section with Count and Project1…ProjectN naming project
 * files in the set file's own folder. Reading accepts 1 to 64 entries, each a plain file name that
 * exists there, and refuses the whole set at the first that is not, saying which.
 */
#include "job/ProjectSet.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <cstring>

namespace quorvane {

bool IsSetFile(const std::string& path) {
  const std::string ext = kSetExtension;
  // The path must be longer than the extension, so the bare extension is no set file.
  return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

std::string ProjectSetText(const std::vector<std::string>& names) {
  // Names {"a", "b"} give "[SET]\r\nCount=2\r\nProject1=a\r\nProject2=b\r\n", numbered from 1 as
  // ReadProjectSet reads them.
  std::string text = "[SET]\r\nCount=" + std::to_string(names.size()) + "\r\n";
  for (size_t i = 0; i < names.size(); ++i)
    text += "Project" + std::to_string(i + 1) + "=" + names[i] + "\r\n";
  return text;
}

Result<void> WriteProjectSet(const std::string& path, const std::vector<std::string>& names) {
  if (!SaveFileAtomically(path, ProjectSetText(names)))
    return Problem{"無法寫入專案組 " + path + ": " + std::strerror(errno)};
  return {};
}

Result<ProjectSet> ReadProjectSet(const std::string& path) {
  if (!FileExists(path)) return Problem{"找不到專案組: " + path};
  const TIniFile ini(path);
  const int count = ini.ReadInteger("SET", "Count", 0);
  if (count <= 0 || count > 64) return Problem{"不是專案組檔: " + path};
  ProjectSet set{path, {}};
  const std::string folder = ExtractFilePath(path);
  for (int i = 1; i <= count; ++i) {
    const std::string name = ini.ReadString("SET", "Project" + std::to_string(i), "");
    // Only a plain name is kept: a "/" or a "." or ".." entry would name something other than a
    // file in the set's folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      return Problem{"專案組 " + path + " 的第 " + std::to_string(i) + " 個專案名稱無效"};
    if (!FileExists(folder + name)) return Problem{"專案組 " + path + " 的專案不存在: " + folder + name};
    set.ProjectPaths.push_back(folder + name);
  }
  return set;
}

}  // namespace quorvane
