#pragma once
#include "platform/Result.h"

#include <string>
#include <vector>

namespace quorvane {

// A job of several zooms is a set of projects, one per zoom ("NAME_z12.vexa", ...), listed
// in order by a small INI file beside them ("NAME.vexaset"):
//   [SET]
//   Count=3
//   Project1=NAME_z12.vexa
//   ...
// Names only: the projects live in the set file's folder.
inline constexpr const char* kSetExtension = ".vexaset";

struct ProjectSet {
  std::string Path;                       // the set file
  std::vector<std::string> ProjectPaths;  // with the set's folder, in order
};

bool IsSetFile(const std::string& path);

std::string ProjectSetText(const std::vector<std::string>& projectFileNames);
// Atomically; the names must be plain file names.
Result<void> WriteProjectSet(const std::string& path, const std::vector<std::string>& projectFileNames);
// Refuses a file that is not a set, one that lists no project, a name with a folder in it,
// a listed project that does not exist and one listed twice (by its name again or through a
// link: the same real path), each with its message.
Result<ProjectSet> ReadProjectSet(const std::string& path);

}  // namespace quorvane
