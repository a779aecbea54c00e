// new: the projects of one zoom or a range, planned, checked and written whole or not at all.
#include "Commands.h"
#include "platform/Texts.h"
#include "CliArea.h"
#include "CliShared.h"
#include "CommandEstimate.h"

#include "project/JobParams.h"
#include "project/ProjectShape.h"
#include "project/KeptSource.h"
#include "project/NewProjects.h"
#include "settings/TileSource.h"

#include <optional>

namespace quorvane {

// Every zoom's names and the space for all of their files are checked before the first file
// is written, and a write that fails all the same takes back what this command wrote: a
// range is made whole or not at all.
int NewCommand(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  const std::vector<std::string> zooms = *ZoomsOf(o.Zoom);
  // The project keeps the source it is made with (given by --source or chosen now).
  const KeptSource source = ChosenProjectSource(settings);
  const TileSource tiles = TileSourceOf(settings);
  const Result<CliArea> area = ReadCliArea(o);
  if (!area) {
    io.err << area.error().Message << "\n";
    return kExitError;
  }
  const JobFields fields{area->Left, area->Right, area->Top, area->Bottom, zooms.front(), o.Threads, o.Folder, o.Name};
  // One zoom keeps the zoom as typed; a range was read as whole numbers. A range's project
  // fields hold their names as a typed name is held, without the extension.
  const SetPlan plan = zooms.size() > 1 ? PlanSet(fields, std::stoi(zooms.front()), std::stoi(zooms.back()), "")
                                        : PlanSet(fields, 0, 0);
  std::vector<PreparedJob> jobs;
  for (const PlannedZoom& m : plan.Members) {
    // The window's checks and messages, in its order.
    const Result<PreparedJob> prep = PrepareJob(m.Fields, nullptr, area->Shape, tiles.Grid);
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
    jobs.push_back(*prep);
  }
  const NewProjects planned = NewProjectsOf(plan, jobs, settings);
  // What a killed write of a list left goes first, whatever is refused next (the room
  // check clears it): it would only hold the room counted.
  const std::optional<Room> room = RoomShort(planned);
  // A job's progress is never thrown away from the command line.
  if (const auto there = FirstExisting(planned)) {
    io.err << (there->IsSet ? QTr("CliNew", "專案組已存在: %1") : QTr("CliNew", "專案已存在: %1"))
                  .arg(QString::fromStdString(there->Path))
                  .toStdString()
           << "\n";
    return kExitError;
  }
  if (room) {
    io.err << RoomMessage(planned, *room) << "\n";
    return kExitError;
  }
  {
    EstimateRequest request{tiles, {}, planned.Projects.front().Names.SavePath, 20, ProxyOf(settings), settings.SleepSeconds, ""};
    request.Jobs = jobs;
    if (const int code = TilesFitOrForced(request, o.Force, io); code != kExitComplete) return code;
  }
  WriteNewProjects(planned, &source);
  for (const NewProject& p : planned.Projects)
    io.out << QTr("CliNew", "%1: %2 張圖像").arg(QString::fromStdString(p.Names.ProjectPath()), QString::number(p.Job.TileCount)).toStdString()
           << "\n";
  if (!planned.SetPath.empty())
    io.out << QTr("CliNew", "%1: %2 個專案")
                  .arg(QString::fromStdString(planned.SetPath), QString::number(planned.Projects.size()))
                  .toStdString()
           << "\n";
  // Nobody to ask, as the window asks: said, and the projects stand.
  const PreparedJob& first = jobs.front();
  if (const auto bounds = ChosenSourceBounds(settings); bounds && !JobMeetsBounds(first, *bounds))
    io.err << QTr("CliNew", "注意: 這個範圍在圖源的範圍 (%1) 之外: 圖源在那裡可能沒有圖像.")
                  .arg(QString::fromStdString(BoundsText(*bounds)))
                  .toStdString()
           << "\n";
  return kExitComplete;
}

}  // namespace quorvane
