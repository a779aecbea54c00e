/*
 * Plans the projects of a zoom range and makes their files. PlanSet names one project per zoom and
 * a set file. PrepareNewProjects or NewProjectsOf pairs each member with its prepared job, derived
 * names and log header. Callers can then ask FirstExisting and RoomShort before WriteNewProjects.
 * Names are derived from each job's SavePath, so the set file and every later check use the folder
 * as the job reports it. WriteNewProjects writes the projects in parallel and the set file last,
 * and on a failure deletes only paths that did not exist before the call.
 */
#include "project/NewProjects.h"
#include "platform/Texts.h"

#include "platform/FreeSpace.h"

#include "area/AreaFile.h"
#include "project/JobLogHeader.h"
#include "project/KeptSource.h"
#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "project/ProjectSet.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

#include <charconv>
#include <exception>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {

// An empty folder stays empty, so the set path is then a bare file name rather than one under "/".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The strict size test means a name that is only the extension, such as ".vexa", does not count as
// ending in it, so SetBaseName never returns an empty base.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A new project file holds the fields and the empty progress keys of up to 64 workers: a
// few kilobytes at most.
constexpr unsigned long long kProjectFileBytes = 8 * 1024;

}  // namespace

// Box is read before the shape pointer is moved into the area; in the other order shape would
// already be null.
JobArea JobArea::OfShape(std::shared_ptr<const AreaShape> shape, int firstZoom, int lastZoom) {
  JobArea area;
  area.Box = shape->Bounds();
  area.Shape = std::move(shape);
  area.FirstZoom = firstZoom;
  area.LastZoom = lastZoom;
  return area;
}

// With no precision, std::to_chars gives the shortest text that reads back as the same double, in
// fixed form: 121.5 becomes "121.5", not "121.500000".
std::string EdgeText(double degrees) {
  // Fixed notation of the smallest double takes some 330 characters.
  char text[400];
  const auto end = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

JobFields FieldsOf(const JobArea& a, const std::string& threads, const std::string& folder,
                   const std::string& project) {
  // The zoom field holds only FirstZoom; PlanSet replaces it for each member when the range spans
  // several zooms.
  return {EdgeText(a.Box.West), EdgeText(a.Box.East), EdgeText(a.Box.North), EdgeText(a.Box.South),
          std::to_string(a.FirstZoom), threads, folder, project};
}

// Only the first matching extension is stripped: "Area.vexaset" gives "Area", and a name with
// neither extension comes back whole.
std::string SetBaseName(const std::string& projectField) {
  for (const char* ext : {kSetExtension, kProjectExtension})
    if (EndsWith(projectField, ext)) return projectField.substr(0, projectField.size() - std::string(ext).size());
  return projectField;
}

// Base "Area", zoom 12 and the default extension give "Area_z12.vexa"; with extension "" the
// result is "Area_z12".
std::string ZoomProjectName(const std::string& base, int zoom, const char* extension) {
  return base + "_z" + std::to_string(zoom) + extension;
}

std::vector<std::string> SetPlan::ProjectFileNames() const {
  std::vector<std::string> names;
  // The empty folder is enough here, because only the file-name part of the derived names is used.
  for (const PlannedZoom& m : Members) names.push_back(DeriveNames("", m.Fields.Project).ProjectFileName);
  return names;
}

std::vector<std::string> SetPlan::ProjectPaths() const {
  std::vector<std::string> paths;
  // Each path joins the set file's folder with the member's derived project file name.
  for (const PlannedZoom& m : Members)
    paths.push_back(DeriveNames(ExtractFilePath(SetPath), m.Fields.Project).ProjectPath());
  return paths;
}

SetPlan PlanSet(const JobFields& fields, int firstZoom, int lastZoom, const char* extension) {
  SetPlan plan;
  // A range of one zoom, or a reversed one, is a single project with its fields unchanged and no
  // set path.
  if (lastZoom <= firstZoom) {
    plan.Members.push_back({firstZoom, fields});
    return plan;
  }
  const std::string base = SetBaseName(fields.Project);
  plan.SetPath = WithSlash(fields.Folder) + base + kSetExtension;
  // Example: Project "Area.vexa" with zooms 12 to 14 gives SetPath "<folder>/Area.vexaset" and
  // members Area_z12.vexa, Area_z13.vexa and Area_z14.vexa, each with its own zoom text.
  for (int z = firstZoom; z <= lastZoom; ++z) {
    JobFields f = fields;
    f.Zoom = std::to_string(z);
    f.Project = ZoomProjectName(base, z, extension);
    plan.Members.push_back({z, f});
  }
  return plan;
}

Result<NewProjects> PrepareNewProjects(const SetPlan& plan, const AppSettings& settings,
                                       std::shared_ptr<const AreaShape> shape) {
  std::vector<PreparedJob> jobs;
  // The zooms are levels of the chosen source's grid.
  const TileMatrixSet grid = ChosenProjectSource(settings).Grid;
  for (const PlannedZoom& m : plan.Members) {
    Result<PreparedJob> prep = PrepareJob(m.Fields, nullptr, shape, grid);
    // The first member that fails to prepare stops the whole plan with its problem; nothing has
    // been written by then.
    if (!prep) return prep.error();
    jobs.push_back(std::move(*prep));
  }
  return NewProjectsOf(plan, jobs, settings);
}

NewProjects NewProjectsOf(const SetPlan& plan, const std::vector<PreparedJob>& jobs, const AppSettings& settings) {
  NewProjects made;
  // Members and jobs are paired by index; if the lists differ in length, the extra entries of the
  // longer one are ignored.
  for (size_t i = 0; i < plan.Members.size() && i < jobs.size(); ++i) {
    const JobFields& f = plan.Members[i].Fields;
    JobNames names = DeriveNames(jobs[i].SavePath, f.Project);
    // The log starts as the window's Download starts it; the first run continues it.
    std::vector<std::string> header = NewProjectHeaderLines(settings, names, f, jobs[i]);
    made.Projects.push_back({f, jobs[i], std::move(names), std::move(header)});
  }
  // The set file lies beside its projects, in the folder as the job reads it.
  if (!plan.SetPath.empty() && !made.Projects.empty())
    made.SetPath = made.Projects.front().Names.SavePath + ExtractFileName(plan.SetPath);
  return made;
}

std::optional<ExistingFile> FirstExisting(const NewProjects& plan) {
  for (const NewProject& p : plan.Projects)
    if (FileExists(p.Names.ProjectPath())) return ExistingFile{p.Names.ProjectPath(), false};
  if (!plan.SetPath.empty() && FileExists(plan.SetPath)) return ExistingFile{plan.SetPath, true};
  return std::nullopt;
}

std::optional<Room> RoomShort(const NewProjects& plan) {
  if (plan.Projects.empty()) return std::nullopt;
  std::vector<unsigned long long> fileBytes;
  unsigned long long reclaimed = 0;
  for (const NewProject& p : plan.Projects) {
    // A leftover from a killed list write is removed before free space is read, so the room it
    // held counts as free.
    ClearKilledTileList(p.Names.ListPath());
    unsigned long long logBytes = 0;
    // Each header line is counted with two extra bytes for its line end.
    for (const std::string& line : p.Header) logBytes += line.size() + 2;
    // An existing list file that this plan overwrites gives its bytes back, so they are added to
    // the free room.
    reclaimed += ReplacedBytes(p.Names.ListPath());
    fileBytes.insert(fileBytes.end(), {TileListBytes(p.Job.Range, p.Job.Coverage.get(), p.Job.Grid, p.Job.Zoom), kProjectFileBytes, logBytes});
    // Only a job on a shape writes a copy of the shape, sized here by its GeoJSON text.
    if (p.Job.Shape) fileBytes.push_back(AreaGeoJson(*p.Job.Shape).size());
  }
  if (!plan.SetPath.empty()) {
    std::vector<std::string> names;
    for (const NewProject& p : plan.Projects) names.push_back(p.Names.ProjectFileName);
    fileBytes.push_back(ProjectSetText(names).size());
  }
  const std::string folder = plan.Projects.front().Names.SavePath;
  const std::optional<DiskRoom> room = DiskRoomOf(folder);
  if (!room || room->Holds(fileBytes, reclaimed)) return std::nullopt;  // unknown: the writes will tell
  // Free includes the reclaimed bytes, matching the test just made with Holds.
  return Room{room->Taken(fileBytes), room->Free + reclaimed};
}

std::string RoomMessage(const NewProjects& plan, const Room& room) {
  // With no projects, the folder in the message is empty text instead of a read of front() on an
  // empty vector.
  const std::string folder = plan.Projects.empty() ? std::string() : plan.Projects.front().Names.SavePath;
  return QTr("NewProjects", "磁碟空間不足: %1 個專案的檔案需要 %2 MB, %3 只剩 %4 MB 可用.")
      .arg(QString::number(plan.Projects.size()), QString::fromStdString(RoomMegabytes(room.Needed)),
           QString::fromStdString(folder), QString::fromStdString(RoomMegabytes(room.Free)))
      .toStdString();
}

void WriteNewProjects(const NewProjects& plan, const KeptSource* source, bool keepExisting) {
  std::vector<std::string> written;
  std::vector<const NewProject*> todo;
  for (const NewProject& p : plan.Projects) {
    // With keepExisting, a project whose file is already there is neither rewritten nor listed for
    // removal.
    if (keepExisting && FileExists(p.Names.ProjectPath())) continue;
    // Only what this call makes is taken back.
    for (const std::string& path : {p.Names.ListPath(), p.Names.ProjectPath(), p.Names.LogPath(), p.Names.AreaPath()})
      if (!FileExists(path)) written.push_back(path);
    todo.push_back(&p);
  }
  try {
    // Each project's files on a thread of their own: every file is synced before it is
    // named, and the file system commits syncs made at once together, where one after
    // another each waits for the disk. The first failure in the set's order is the one said.
    std::vector<std::exception_ptr> failed(todo.size());
    // Each writer stores its exception in its own slot of failed, so no two threads share a slot
    // and no exception escapes a thread.
    const auto write = [&](size_t i) {
      try {
        WriteNewJobFiles(todo[i]->Names, todo[i]->Fields, todo[i]->Job, source);
        SaveNewLog(todo[i]->Names.LogPath(), todo[i]->Header);
      } catch (...) {
        failed[i] = std::current_exception();
      }
    };
    {
      std::vector<std::thread> writers;
      struct Join {
        std::vector<std::thread>& threads;
        ~Join() {
          for (std::thread& t : threads) t.join();
        }
      } join{writers};
      // The variable i is shared by both loops: if starting a thread throws, the loop in the catch
      // resumes at that same index, whose thread never started, so no project is skipped or
      // written twice.
      size_t i = 0;
      try {
        // Every project but the last goes to a new thread; the calling thread writes the last one
        // itself, so a single project needs no thread.
        for (; i + 1 < todo.size(); ++i) writers.emplace_back(write, i);
      } catch (const std::system_error&) {
        // No thread to be had: the rest one after another here.
        for (; i + 1 < todo.size(); ++i) write(i);
      }
      if (!todo.empty()) write(todo.size() - 1);
    }
    // Every writer has joined by this point, so failed is complete before any error is rethrown.
    for (const std::exception_ptr& e : failed)
      if (e) std::rethrow_exception(e);
    if (!plan.SetPath.empty()) {
      std::vector<std::string> names;
      // The set file names every planned project, including any kept by keepExisting, and is
      // written only after all project writes succeeded.
      for (const NewProject& p : plan.Projects) names.push_back(p.Names.ProjectFileName);
      // The path is recorded before the write, so a partial set file made by this call is removed
      // too.
      if (!FileExists(plan.SetPath)) written.push_back(plan.SetPath);
      if (const Result<void> saved = WriteProjectSet(plan.SetPath, names); !saved)
        throw EFCreateError(saved.error().Message);
    }
  } catch (...) {
    // Removal errors are ignored, so the exception the caller sees is the original one.
    for (const std::string& path : written) unlink(path.c_str());
    throw;
  }
}

}  // namespace quorvane
