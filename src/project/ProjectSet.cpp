#include "project/ProjectSet.h"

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
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace

bool IsSetFile(const std::string& path) {
  const std::string ext = kSetExtension;
  return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

std::string ProjectSetText(const std::vector<std::string>& names) {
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
  std::vector<std::string> reals;
  for (int i = 1; i <= count; ++i) {
    const std::string name = ini.ReadString("SET", "Project" + std::to_string(i), "");
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      return Problem{"專案組 " + path + " 的第 " + std::to_string(i) + " 個專案名稱無效"};
    if (!FileExists(folder + name)) return Problem{"專案組 " + path + " 的專案不存在: " + folder + name};
    // The same project twice (its name again, or a link to it) would be estimated, run and
    // refreshed twice: refused, naming both places.
    const std::string real = RealPath(folder + name);
    for (size_t j = 0; j < reals.size(); ++j)
      if (reals[j] == real)
        return Problem{"專案組 " + path + " 的第 " + std::to_string(i) + " 個專案與第 " + std::to_string(j + 1) +
                       " 個是同一個專案: " + folder + name};
    reals.push_back(real);
    set.ProjectPaths.push_back(folder + name);
  }
  return set;
}

}  // namespace quorvane
