/*
 * Opens a set's projects with their tile counts, then tracks the current one, progress over all of
 * them and their summed tally. The caller runs the current project and hands its end to Ended,
 * which adds the run and either advances or counts unreached projects as left.
 */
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
    // A project on a shape counts only its covered tiles; otherwise its whole range.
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
  // Tiles {100, 50, 30}, current 1, left 20: 100 before, plus 50 − 20, gives 130.
  for (size_t i = 0; i < current_ && i < members_.size(); ++i) done += members_[i].Tiles;
  if (current_ < members_.size()) {
    const long long tiles = members_[current_].Tiles;
    done += tiles - std::clamp(left, 0LL, tiles);
  }
  return done;
}

long long SetRun::DoneBefore() const {
  long long done = 0;
  for (size_t i = 0; i < current_ && i < members_.size(); ++i) done += members_[i].Tiles;
  return done;
}

bool SetRun::GoesOn(const MemberEnd& end) {
  // A project that never ran lets the set go on only when it had nothing to fetch.
  if (!end.Ran) return end.NothingToFetch;
  return end.Saved && !end.Run.Stopped && end.Run.NoAnswer.empty() && !end.Run.AllRefused();
}

bool SetRun::Ended(const MemberEnd& end) {
  if (end.Ran) {
    anyRun_ = true;
    AddRun(tally_, end.Run);
  }
  if (GoesOn(end)) {
    Next();
    return true;
  }
  // A start refused or declined has said why and counted nothing.
  if (end.Ran) LeaveRest();
  return false;
}

void SetRun::StopBetween() {
  tally_.Stopped = true;
  // The project up next has not started: it is left too.
  for (size_t k = current_; k < members_.size(); ++k) tally_.Left += members_[k].Tiles;
}

void SetRun::LeaveRest() {
  for (size_t k = current_ + 1; k < members_.size(); ++k) tally_.Left += members_[k].Tiles;
}

}  // namespace quorvane
