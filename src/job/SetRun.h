#pragma once
#include "project/ProjectSet.h"
#include "run/RunTally.h"
#include "platform/Result.h"

#include <string>
#include <vector>

namespace quorvane {

// A set's projects worked through in the set's order as one job (the command line's run,
// the main window's Download of a set): which project is next, one progress over all of
// them, their runs added up, and whether the set goes on after a project's end. Each
// project resumes as a project alone does, so a set stopped mid-way and started again goes
// on where it was: the projects before come to an end at once.
struct SetMember {
  std::string Path;
  long long Tiles = 0;  // the project's tiles (a shape's only)
};

// How one project of a set ended, as the set reads it.
struct MemberEnd {
  bool Ran = false;             // a run started and came to its end
  bool NothingToFetch = false;  // no run: the project had nothing left to fetch
  bool Saved = true;            // the run's end was saved
  RunTally Run;                 // the run's counts (Ran only)
};

class SetRun {
public:
  SetRun() = default;
  explicit SetRun(std::vector<SetMember> members) : members_(std::move(members)) {}
  // The set file's projects, each opened to count its tiles; the first that cannot be
  // opened refuses the set, with its path and why.
  static Result<SetRun> Open(const std::string& setPath);

  const std::vector<SetMember>& Members() const { return members_; }
  bool Finished() const { return current_ >= members_.size(); }
  // The project to run now (0-based); Members().size() once finished.
  size_t Current() const { return current_; }
  // The current project has ended (whatever its end): the next one is up.
  void Next() { if (current_ < members_.size()) ++current_; }

  long long Total() const;
  // The set's tiles done while the current project has left of its own still to fetch:
  // the projects before it count whole, the ones after it not at all.
  long long Done(long long left) const;
  // The tiles of the projects before the current one.
  long long DoneBefore() const;

  // The go-on rule: the next project follows one that had nothing to fetch, and a run that
  // ended by itself, saved, with a source that answered and did not refuse every worker
  // (the next zoom asks the same source: it would wait out or be refused the same). A start
  // refused or declined ends the set too.
  static bool GoesOn(const MemberEnd& end);
  // The current project's end: its run added to the set's; true when the set goes on (the
  // next project is up, or the set has finished); false when it ends here, the tiles of the
  // projects a run's end keeps from being reached counted as left.
  bool Ended(const MemberEnd& end);
  // The user stopped the set between two projects: the rest is left whole.
  void StopBetween();
  // The runs so far as one, and whether any project ran.
  const RunTally& Tally() const { return tally_; }
  bool AnyRun() const { return anyRun_; }

private:
  void LeaveRest();

  std::vector<SetMember> members_;
  size_t current_ = 0;
  RunTally tally_;
  bool anyRun_ = false;
};

}  // namespace quorvane
