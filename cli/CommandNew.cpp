// new: the projects of one zoom or a range, planned, checked and written whole or not at all.
#include "Commands.h"
#include "CliArea.h"
#include "CliShared.h"
#include "CommandEstimate.h"

#include "area/AreaFile.h"
#include "project/JobLogHeader.h"
#include "project/JobNames.h"
#include "project/JobParams.h"
#include "project/KeptSource.h"
#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "project/ProjectSet.h"
#include "platform/Errors.h"
#include "platform/FreeSpace.h"
#include "platform/Paths.h"
#include "settings/TileSource.h"

#include <optional>
#include <unistd.h>

namespace quorvane {

namespace {

// A new project file holds the fields and the empty progress keys of up to 64 workers: a
// few kilobytes at most.
constexpr unsigned long long kProjectFileBytes = 8 * 1024;

}  // namespace

// Every zoom's names and the space for all of their files are checked before the first file
// is written, and a write that fails all the same takes back what this command wrote: a
// range is made whole or not at all.
int NewCommand(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  const std::vector<std::string> zooms = *ZoomsOf(o.Zoom);
  struct Planned {
    JobFields fields;
    PreparedJob job;
    JobNames names;
    std::vector<std::string> log;
  };
  std::vector<Planned> planned;
  // The project keeps the source it is made with (given by --source or chosen now).
  const KeptSource source = ChosenProjectSource(settings);
  const TileSource tiles = TileSourceOf(settings);
  std::vector<unsigned long long> fileBytes;
  unsigned long long reclaimed = 0;
  const Result<CliArea> area = ReadCliArea(o);
  if (!area) {
    io.err << area.error().Message << "\n";
    return kExitError;
  }
  for (const std::string& zoom : zooms) {
    JobFields f{area->Left, area->Right, area->Top, area->Bottom, zoom, o.Threads, o.Folder,
                zooms.size() > 1 ? o.Name + "_z" + zoom : o.Name};
    // The window's checks and messages, in its order.
    const Result<PreparedJob> prep = PrepareJob(f, nullptr, area->Shape);
    if (!prep) {
      io.err << prep.error().Message << "\n";
      return kExitError;
    }
    // A source that cannot name tiles, or has none this deep, makes no project that could
    // never run.
    if (const auto problem = TileSourceProblem(tiles)) {
      io.err << *problem << "\n";
      return kExitError;
    }
    if (const auto problem = ZoomProblem(tiles, prep->Zoom)) {
      io.err << *problem << "\n";
      return kExitError;
    }
    const JobNames names = DeriveNames(prep->SavePath, f.Project);
    // What a killed write of this name's list left goes first, whatever is refused next: it
    // would only hold the room the checks below count.
    ClearKilledTileList(names.ListPath());
    // A job's progress is never thrown away from the command line.
    if (FileExists(names.ProjectPath())) {
      io.err << "專案已存在: " << names.ProjectPath() << "\n";
      return kExitError;
    }
    // The log starts as the window's Download starts it; the first run continues it.
    std::vector<std::string> log = NewProjectHeaderLines(settings, names, f, *prep);
    unsigned long long logBytes = 0;
    for (const std::string& line : log) logBytes += line.size() + 2;
    reclaimed += ReplacedBytes(names.ListPath());
    fileBytes.insert(fileBytes.end(), {TileListBytes(prep->Range, prep->Coverage.get()), kProjectFileBytes, logBytes});
    if (area->Shape) fileBytes.push_back(AreaGeoJson(*area->Shape).size());
    planned.push_back({f, *prep, names, std::move(log)});
  }
  // A range is a set: its file beside the projects names them.
  const std::string setPath = zooms.size() > 1 ? planned.front().names.SavePath + o.Name + kSetExtension : "";
  if (!setPath.empty()) {
    if (FileExists(setPath)) {
      io.err << "專案組已存在: " << setPath << "\n";
      return kExitError;
    }
    fileBytes.push_back(ProjectSetText(std::vector<std::string>(zooms.size(), o.Name + "_z00.vexa")).size());
  }
  // What the files take on disk, less what the list files they replace give back.
  if (const auto room = DiskRoomOf(planned.front().names.SavePath); room && !room->Holds(fileBytes, reclaimed)) {
    io.err << "磁碟空間不足: " << planned.size() << " 個專案的檔案需要 " << RoomMegabytes(room->Taken(fileBytes))
           << " MB, " << planned.front().names.SavePath << " 只剩 " << RoomMegabytes(room->Free + reclaimed)
           << " MB 可用.\n";
    return kExitError;
  }
  {
    EstimateRequest request{tiles, {}, planned.front().names.SavePath, 20, ProxyOf(settings), settings.SleepSeconds, ""};
    for (const Planned& p : planned) request.Jobs.push_back(p.job);
    if (const int code = TilesFitOrForced(request, o.Force, io); code != kExitComplete) return code;
  }
  std::vector<std::string> written;
  try {
    for (const auto& [f, job, names, lines] : planned) {
      // Only what this command makes is taken back.
      for (const std::string& path : {names.ListPath(), names.ProjectPath(), names.LogPath(), names.AreaPath()})
        if (!FileExists(path)) written.push_back(path);
      WriteNewJobFiles(names, f, job, &source);
      SaveNewLog(names.LogPath(), lines);
    }
    // Last: a set file names only projects that are all there.
    if (!setPath.empty()) {
      std::vector<std::string> projectNames;
      for (const Planned& p : planned) projectNames.push_back(ExtractFileName(p.names.ProjectPath()));
      written.push_back(setPath);
      if (const Result<void> saved = WriteProjectSet(setPath, projectNames); !saved)
        throw EFCreateError(saved.error().Message);
    }
  } catch (...) {
    for (const std::string& path : written) unlink(path.c_str());
    throw;
  }
  for (const auto& [f, job, names, lines] : planned)
    io.out << names.ProjectPath() << ": " << job.TileCount << " 張圖像\n";
  if (!setPath.empty()) io.out << setPath << ": " << planned.size() << " 個專案\n";
  // Nobody to ask, as the window asks: said, and the projects stand.
  const PreparedJob& first = planned.front().job;
  if (const auto bounds = ChosenSourceBounds(settings); bounds && !RangeMeetsBounds(first.Range, first.Zoom, *bounds))
    io.err << "注意: 這個範圍在圖源的範圍 (" << BoundsText(*bounds) << ") 之外: 圖源在那裡可能沒有圖像.\n";
  return kExitComplete;
}

}  // namespace quorvane
