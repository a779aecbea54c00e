#pragma once
#include "area/AreaShape.h"
#include "area/TileCoverage.h"
#include "platform/Result.h"
#include "project/JobFields.h"
#include "project/JobParams.h"
#include "project/KeptSource.h"
#include "project/ProjectFile.h"
#include "settings/AppSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A new job above this many tiles (or whose list file passes kAskAboveListBytes) is asked about.
inline constexpr long long kAskAboveTiles = 1000000;
inline constexpr unsigned long long kAskAboveListBytes = 1ULL << 30;

// The question before a new job of more than kAskAboveTiles tiles (or a list file above
// kAskAboveListBytes): the tile count and the list file's size. The tiles' size is the
// sampled estimate's to tell, never a guess.
std::string HugeJobQuestion(long long tiles, long double listBytes);
// The question before a new job that lies wholly outside the area its source covers.
std::string OutsideBoundsQuestion(const LonLatBounds& bounds);
// The question before a project is continued with another thread count.
std::string ThreadCountQuestion(const std::string& project, int was, int now);
// The question before a new job replaces the project file of another job of the same name.
std::string ReplaceProjectQuestion(const std::string& project);

// What a Download press knows before it decides anything: the fields, the settings and the
// project file of the same name on disk. Reading it writes nothing but the save folder
// (which PrepareJob makes).
struct StartFacts {
  // The fields' job (PrepareJob of the rectangle) or why there is none.
  Result<PreparedJob> Fields = Problem{};
  // The chosen source cannot name tiles: said before any field's problem.
  std::optional<std::string> ChosenSourceProblem;
  std::string ProjectPath;
  // The project file of these names: none, another job's, this job's, or this job's with
  // another thread count.
  enum class OnDisk { None, Other, Same, OtherThreads };
  OnDisk Project = OnDisk::None;
  int TypedThreads = 0;
  // Of an existing project (Same, OtherThreads): its own shape's tiles (nullptr for a
  // rectangle), the thread count it records and where its workers are (all 64 slots).
  Result<std::shared_ptr<const TileCoverage>> Coverage = std::shared_ptr<const TileCoverage>();
  int RecordedThreads = 0;
  ResumeTable Saved;
  // Of a new job on a shape: PrepareJob with the view's shape.
  std::optional<Result<PreparedJob>> OnShape;
  // The project's own source for an existing project, the chosen one for a new job.
  RunSource Source;
  // The area the chosen source says it covers.
  std::optional<LonLatBounds> ChosenBounds;
};

// What to ask before a start writes anything; any No leaves everything as it is.
struct StartQuestion {
  enum class Kind { ThreadCount, ReplaceProject, OutsideBounds, HugeJob };
  Kind What;
  std::string Text;
};

// What a start does, decided from StartFacts alone.
struct StartPlan {
  enum class Kind {
    Refused,   // a check failed: Refusal says which
    New,       // list file, project file, log header, a walk from the first tile
    Resume,    // each worker goes on after its saved tile; the log continues
    Fill,      // a finished project: its missing and bad tiles are fetched
    Rethread,  // another thread count: the project file is rewritten as finished, then filled
  };
  Kind What = Kind::Refused;
  std::string Refusal;
  std::vector<StartQuestion> Questions;
  // The job run: for an existing project its tiles are those of its own shape, the thread
  // count cut to them.
  PreparedJob Job;
  RunSource Source;
  ResumeTable Resume;  // Resume and Fill: the saved positions of the job's workers
  int RecordedThreads = 0;
  // The project was there before (Resume, Fill, Rethread): its log continues.
  bool Existing() const { return What == Kind::Resume || What == Kind::Fill || What == Kind::Rethread; }
  bool Filling() const { return What == Kind::Fill || What == Kind::Rethread; }
};

// No file read, none written, nothing asked.
StartPlan PlanStart(const StartFacts& facts);

// Reads what PlanStart needs: the fields (savePath is set as PrepareJob sets it), the project
// file of their names, the view's shape for a new job (nullptr: a rectangle), the settings.
// Throws what PrepareJob throws.
StartFacts ReadStartFacts(const JobFields& fields, std::shared_ptr<const AreaShape> shape, const AppSettings& settings,
                          std::string* savePath);

}  // namespace quorvane
