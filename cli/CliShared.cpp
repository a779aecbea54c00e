/*
 * Holds steps shared by the commands. LoadCliSettings builds the settings from the given or
 * default file and, with --source, puts the named source from the list in place. NoteUnusedSource
 * then warns about each project that keeps its own source. WorseStatus, UpkeepStatus and
 * ProjectsOf combine exit statuses and expand set files into their projects for commands that take
 * several files.
 */
#include "CliShared.h"
#include "platform/Texts.h"

#include "project/KeptSource.h"
#include "project/ProjectSet.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"

#include <algorithm>

namespace quorvane {

std::optional<AppSettings> LoadCliSettings(const CliOptions& o, CliIo& io, int* code) {
  AppSettings s;
  // The default path is asked for only when no file is given.
  s.SettingsPath = o.SettingsFile.empty() ? io.defaultSettingsPath() : o.SettingsFile;
  // Only a file the user named must exist; a missing default file is not refused here.
  if (!o.SettingsFile.empty() && !FileExists(o.SettingsFile)) {
    io.err << QTr("CliShared", "找不到設定檔: %1").arg(QString::fromStdString(o.SettingsFile)).toStdString() << "\n";
    *code = kExitError;
    return std::nullopt;
  }
  LoadStartupSettings(s);
  ReloadJobSettings(s);
  if (!o.SourceName.empty()) {
    const TileSourceListRead read = ReadTileSources(TileSourcesPath(s.SettingsPath));
    if (!read.Notice.empty()) io.err << read.Notice << "\n";
    // A usable source of that name before a damaged one.
    auto found = std::find_if(read.Sources.begin(), read.Sources.end(), [&](const NamedTileSource& n) {
      return n.Name == o.SourceName && n.Problem.empty();
    });
    // Falling back to a damaged source of that name lets its problem be reported instead of "not
    // found".
    if (found == read.Sources.end())
      found = std::find_if(read.Sources.begin(), read.Sources.end(),
                           [&](const NamedTileSource& n) { return n.Name == o.SourceName; });
    // An unknown name is a usage mistake (status 2), an unusable source an error (status 1).
    if (found == read.Sources.end()) {
      io.err << QTr("CliShared", "找不到圖源: %1").arg(QString::fromStdString(o.SourceName)).toStdString() << "\n";
      *code = kExitUsage;
      return std::nullopt;
    }
    if (!found->Problem.empty()) {
      io.err << QTr("CliShared", "圖源無法使用: %1").arg(QString::fromStdString(found->Problem)).toStdString() << "\n";
      *code = kExitError;
      return std::nullopt;
    }
    UseTileSource(s, *found);
  }
  return s;
}

void NoteUnusedSource(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  if (o.SourceName.empty()) return;
  for (const std::string& path : o.Projects) {
    // A set's projects share the source of its first.
    std::string project = path;
    if (IsSetFile(path)) {
      const Result<ProjectSet> set = ReadProjectSet(path);
      if (!set || set->ProjectPaths.empty()) continue;
      project = set->ProjectPaths.front();
    }
    // Missing projects, unreadable sets and unreadable projects are skipped, since the command
    // itself reports them.
    if (!FileExists(project)) continue;
    RunSource run;
    try {
      run = ProjectRunSource(project, settings);
    } catch (const std::exception&) {
      continue;  // the command itself says what is wrong with the file
    }
    // A warning is written only when the project keeps its own source under a different name.
    if (!run.FromProject || run.Name == o.SourceName) continue;
    // The address may carry credentials: only the list's name is shown.
    io.err << QTr("CliShared", "quorvane-cli: 沒有使用 --source %1: %2 使用專案自己的圖源%3")
                  .arg(QString::fromStdString(o.SourceName), QString::fromStdString(path),
                       QString::fromStdString(run.Name.empty() ? "" : " " + run.Name))
                  .toStdString()
           << "\n";
  }
}

std::string ShownError(const std::exception& e) {
  const auto* layer = dynamic_cast<const Exception*>(&e);
  return layer ? layer->Detailed() : std::string(e.what());
}

// Statuses are ranked interrupted, error, refused, incomplete, any other non-zero, complete:
// WorseStatus(4, 3) gives 3.
int WorseStatus(int a, int b) {
  const auto rank = [](int c) {
    switch (c) {
      case kExitInterrupted: return 5;
      case kExitError: return 4;
      case kExitRefused: return 3;
      case kExitIncomplete: return 2;
      default: return c == kExitComplete ? 0 : 1;
    }
  };
  // On equal rank the first status is kept.
  return rank(b) > rank(a) ? b : a;
}

// The checks run in order, so a source that gave no answer is reported as an error even when the
// run was also stopped or left tiles.
int UpkeepStatus(const std::string& path, const RunTally& t, CliIo& io) {
  if (!t.NoAnswer.empty()) {
    io.err << path << ": " << t.NoAnswer << "\n";
    return kExitError;
  }
  if (t.Stopped) return kExitInterrupted;
  if (t.AllRefused()) return kExitRefused;
  if (t.Unfetched() > 0 || t.Left > 0) return kExitIncomplete;
  return kExitComplete;
}

std::vector<std::string> ProjectsOf(const std::vector<std::string>& paths, CliIo& io, int* status) {
  std::vector<std::string> projects;
  for (const std::string& path : paths) {
    if (!IsSetFile(path)) {
      projects.push_back(path);
      continue;
    }
    const Result<ProjectSet> set = ReadProjectSet(path);
    // An unreadable set worsens the status to error, and the remaining paths are still expanded.
    if (!set) {
      io.err << set.error().Message << "\n";
      *status = WorseStatus(*status, kExitError);
      continue;
    }
    projects.insert(projects.end(), set->ProjectPaths.begin(), set->ProjectPaths.end());
  }
  return projects;
}

}  // namespace quorvane
