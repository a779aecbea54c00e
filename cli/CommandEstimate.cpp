/*
 * Builds estimate requests, either from new's arguments or from projects and sets already on disk,
 * and prints their tile counts and sampled sizes as lines or as JSON. NewJobsRequest follows new's
 * defaults and checks without writing anything, while ProjectsEstimateRequest reads each project's
 * stored range, coverage and kept source. EstimateCommand builds every request before estimating
 * any of them, so a request that failed is reported in its place, marks the status as an error,
 * and the other requests still run. TilesFitOrForced is the guard that new and run call before
 * their first tile. Ctrl+C, seen through io.stop, ends any sampling with kExitInterrupted.
 */
#include "CommandEstimate.h"
#include "Commands.h"
#include "CliArea.h"

#include "project/KeptSource.h"
#include "project/ProjectOpen.h"
#include "project/ProjectSet.h"
#include "project/ProjectShape.h"
#include "workers/WorkerConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace quorvane {

namespace {

// The jobs new would make of these arguments, without writing a file.
Result<EstimateRequest> NewJobsRequest(const CliOptions& o, const AppSettings& settings) {
  // The area exactly as new reads it.
  const Result<CliArea> area = ReadCliArea(o);
  // A bad area ends the whole request, and its error is passed up unchanged.
  if (!area) return area.error();
  const std::shared_ptr<const AreaShape> shape = area->Shape;
  // What is not given is the settings' default, as the main window's fields start.
  const auto given = [](const std::string& value, const std::string& fallback) { return value.empty() ? fallback : value; };
  // The zoom is left empty here because each zoom's copy fills it in below. The thread count is
  // kept as text, as a typed field is, so a default of 8 becomes "8".
  JobFields base{area->Left, area->Right, area->Top, area->Bottom, "",
                 given(o.Threads, std::to_string(settings.DefaultThreadCount)), given(o.Folder, settings.DefaultPath),
                 given(o.Name, settings.DefaultOutputName)};
  EstimateRequest request;
  request.Source = TileSourceOf(settings);
  request.Proxy = ProxyOf(settings);
  request.SleepSeconds = settings.SleepSeconds;
  // The source is checked once, before any zoom, so an unusable source is refused even when no
  // zoom is given.
  if (const auto problem = TileSourceProblem(request.Source)) return Problem{*problem};
  // Zoom text that cannot be read gives no zooms. The result is then a request with no jobs, not
  // an error.
  const std::vector<std::string> zooms = ZoomsOf(o.Zoom).value_or(std::vector<std::string>{});
  for (const std::string& zoom : zooms) {
    JobFields f = base;
    f.Zoom = zoom;
    const Result<PreparedJob> job = PrepareJob(f, nullptr, shape, request.Source.Grid);
    if (!job) return job.error();
    if (const auto problem = ZoomProblem(request.Source, job->Zoom)) return Problem{*problem};
    // This is overwritten on each zoom, so the last zoom's save path is the folder the estimate
    // uses.
    request.Folder = job->SavePath;
    request.Jobs.push_back(*job);
  }
  return request;
}

// Counts go in as doubles because a JSON number is a double. A negative seconds figure and a
// missing free-space figure both become null.
QJsonObject EstimateJson(const JobEstimate& e) {
  QJsonArray zooms;
  for (const ZoomCount& z : e.Zooms) zooms.append(QJsonObject{{"zoom", z.Zoom}, {"tiles", double(z.Tiles)}});
  const auto seconds = [](double s) { return s >= 0 ? QJsonValue(s) : QJsonValue(); };
  return QJsonObject{{"zooms", zooms},
                     {"tiles", double(e.Tiles)},
                     {"sampled", e.Sampled},
                     {"fromBlankSize", e.FromBlankSize},
                     {"bytesPerTile", double(e.BytesPerTile)},
                     {"bytes", double(e.Bytes)},
                     {"threads", e.Threads},
                     {"requestsPerSecond", e.RequestsPerSecond},
                     {"secondsAtRate", seconds(e.SecondsAtRate)},
                     {"secondsMeasured", seconds(e.SecondsMeasured)},
                     {"freeBytes", e.FreeBytes ? QJsonValue(double(*e.FreeBytes)) : QJsonValue()},
                     {"exceedsFreeSpace", e.ExceedsFreeSpace()}};
}

}  // namespace

// The first project that cannot be opened, or whose coverage cannot be loaded, ends the whole
// request, with its path in front of the message. A project with a coverage counts only the tiles
// of its range that the coverage holds. The source, proxy, pause and folder are taken from the
// first project only.
Result<EstimateRequest> ProjectsEstimateRequest(const std::vector<std::string>& paths, const AppSettings& settings) {
  EstimateRequest request;
  for (const std::string& path : paths) {
    const Result<ProjectInfo> p = OpenProject(path);
    if (!p) return Problem{path + ": " + p.error().Message};
    const auto coverage = LoadProjectCoverage(path, p->Zoom);
    if (!coverage) return Problem{path + ": " + coverage.error().Message};
    PreparedJob job;
    job.SavePath = p->Names.SavePath;
    job.Zoom = p->Zoom;
    job.Range = p->Range;
    job.ThreadCount = p->ThreadCount;
    job.Coverage = *coverage;
    job.Grid = p->Grid;
    job.TileCount = job.Coverage ? job.Coverage->CountIn(job.Range) : job.Range.Count();
    if (request.Jobs.empty()) {
      // The projects' own source, whatever is chosen now (a set's projects share one).
      const WorkerConfig config = ProjectWorkerConfig(path, settings);
      request.Source = config.Source;
      request.Proxy = config.Proxy;
      request.SleepSeconds = config.SleepSeconds;
      request.Folder = job.SavePath;
    }
    request.Jobs.push_back(std::move(job));
  }
  return request;
}

int TilesFitOrForced(const EstimateRequest& request, bool force, CliIo& io) {
  // With no jobs, or with force, there is nothing to check and nothing is sampled.
  if (force || request.Jobs.empty()) return kExitComplete;
  if (!MayExceedFreeSpace(CountJobTiles(request))) return kExitComplete;
  const JobEstimate e = EstimateJob(request, &io.stop);
  // Checked after the sample, because an interrupted estimate's figures are not used for the
  // decision.
  if (io.stop.load()) return kExitInterrupted;
  if (!e.ExceedsFreeSpace()) return kExitComplete;
  io.err << NoRoomText(e, request.Folder) << "\n";
  return kExitError;
}

int EstimateCommand(const CliOptions& o, const AppSettings& settings, CliIo& io) {
  // One estimate for new's arguments, one for each project or set file given.
  std::vector<std::pair<std::string, Result<EstimateRequest>>> requests;
  // With no project files named, the one request comes from new's arguments, under an empty path,
  // so no file name is printed or put in the JSON.
  if (o.Projects.empty()) {
    requests.emplace_back("", NewJobsRequest(o, settings));
  } else {
    for (const std::string& path : o.Projects) {
      if (IsSetFile(path)) {
        const Result<ProjectSet> set = ReadProjectSet(path);
        requests.emplace_back(path, set ? ProjectsEstimateRequest(set->ProjectPaths, settings)
                                        : Result<EstimateRequest>(set.error()));
      } else {
        requests.emplace_back(path, ProjectsEstimateRequest({path}, settings));
      }
    }
  }
  QJsonArray all;
  int code = kExitComplete;
  for (const auto& [path, request] : requests) {
    // Ctrl+C ends the command between requests, and whatever JSON was gathered is not printed.
    if (io.stop.load()) return kExitInterrupted;
    if (!request) {
      io.err << request.error().Message << "\n";
      code = kExitError;
      continue;
    }
    // The counts at once, the sampled size when the source has answered.
    if (!o.Json) {
      // The counts are printed and flushed before EstimateJob samples the source, so they appear
      // while the sample is still waiting.
      if (!path.empty()) io.out << path << "\n";
      for (const std::string& line : CountLines(CountJobTiles(*request))) io.out << line << "\n";
      io.out.flush();
    }
    const JobEstimate e = EstimateJob(*request, &io.stop);
    if (io.stop.load()) return kExitInterrupted;
    if (o.Json) {
      QJsonObject object = EstimateJson(e);
      if (!path.empty()) object.insert("file", QString::fromStdString(path));
      all.append(object);
      continue;
    }
    for (const std::string& line : SizeLines(e)) io.out << line << "\n";
  }
  // A single result is written as a bare object and several as an array. Nothing is written when
  // every request failed.
  if (o.Json && !all.isEmpty()) {
    const QJsonDocument doc = all.size() == 1 ? QJsonDocument(all.first().toObject()) : QJsonDocument(all);
    io.out << doc.toJson(QJsonDocument::Indented).toStdString();
  }
  return code;
}

}  // namespace quorvane
