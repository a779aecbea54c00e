#pragma once
#include "project/ProjectSet.h"
#include "platform/Result.h"

#include <string>
#include <vector>

namespace quorvane {

// A set's projects worked through in the set's order as one job (the command line's run,
// the main window's Download of a set): which project is next, and one progress over all
// of them. Each project resumes as a project alone does, so a set stopped mid-way and
// started again goes on where it was: the projects before come to an end at once.
struct SetMember {
  std::string Path;
  long long Tiles = 0;  // the project's tiles (a shape's only)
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

private:
  std::vector<SetMember> members_;
  size_t current_ = 0;
};

}  // namespace quorvane
