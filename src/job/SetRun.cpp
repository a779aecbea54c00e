#include "job/SetRun.h"

#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"

#include <algorithm>

namespace quorvane {

Result<SetRun> SetRun::Open(const std::string& setPath) {
  const Result<ProjectSet> set = ReadProjectSet(setPath);
  if (!set) return set.error();
  std::vector<SetMember> members;
  for (const std::string& path : set->ProjectPaths) {
    const Result<ProjectInfo> project = OpenProject(path);
    if (!project) return Problem{path + ": " + project.error().Message};
    const auto coverage = LoadProjectCoverage(path, project->Zoom);
    if (!coverage) return Problem{path + ": " + coverage.error().Message};
    members.push_back({path, *coverage ? (*coverage)->CountIn(project->Range) : project->Range.Count()});
  }
  return SetRun(std::move(members));
}

long long SetRun::Total() const {
  long long total = 0;
  for (const SetMember& m : members_) total += m.Tiles;
  return total;
}

long long SetRun::Done(long long left) const {
  long long done = 0;
  for (size_t i = 0; i < current_ && i < members_.size(); ++i) done += members_[i].Tiles;
  if (current_ < members_.size()) {
    const long long tiles = members_[current_].Tiles;
    done += tiles - std::clamp(left, 0LL, tiles);
  }
  return done;
}

}  // namespace quorvane
