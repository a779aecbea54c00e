/*
 * Turns the fields of one Download into a set plan with one project per zoom. It can check whether
 * that set is already on disk, or write the set's new project files and then the set file itself.
 * ReadSetFields goes the other way: it reads an existing set back into fields, taking the first
 * project's values with the largest thread count. The remaining functions only build text: the
 * estimate question and coordinates in fixed notation.
 */
#include "app/JobPlan.h"

#include "project/JobLogHeader.h"
#include "project/JobNames.h"
#include "project/KeptSource.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "project/ProjectSet.h"
#include "platform/Convert.h"
#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace quorvane {

namespace {

std::string WithSlash(std::string folder) {
  // An empty folder stays empty rather than becoming "/", so the plan's path is then just the file
  // name.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool EndsWith(const std::string& s, const std::string& end) {
  // The comparison is strictly longer, so a name that is nothing but the extension is not
  // stripped.
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<std::string> SetPlan::ProjectFileNames() const {
  std::vector<std::string> names;
  for (const PlannedZoom& m : Members) names.push_back(m.Fields.Project);
  return names;
}

std::vector<std::string> SetPlan::ProjectPaths() const {
  std::vector<std::string> paths;
  // Each member's name is joined to the set file's folder, so the set and its projects share one
  // folder.
  for (const PlannedZoom& m : Members) paths.push_back(ExtractFilePath(SetPath) + m.Fields.Project);
  return paths;
}

// The set extension is tried first, then the project extension; a name with neither is returned as
// it is.
std::string SetBaseName(const std::string& projectField) {
  for (const char* ext : {kSetExtension, kProjectExtension})
    if (EndsWith(projectField, ext)) return projectField.substr(0, projectField.size() - std::string(ext).size());
  return projectField;
}

// With base "alps" and zooms 12 to 14, the plan holds three members, alps_z12, alps_z13 and
// alps_z14 with the project extension, each a copy of the fields with its own Zoom; firstZoom
// above lastZoom gives no members.
SetPlan PlanSet(const JobFields& fields, int firstZoom, int lastZoom) {
  const std::string base = SetBaseName(fields.Project);
  SetPlan plan;
  plan.SetPath = WithSlash(fields.Folder) + base + kSetExtension;
  for (int z = firstZoom; z <= lastZoom; ++z) {
    JobFields f = fields;
    f.Zoom = std::to_string(z);
    f.Project = base + "_z" + std::to_string(z) + kProjectExtension;
    plan.Members.push_back({z, f});
  }
  return plan;
}

bool SetOnDisk(const SetPlan& plan) {
  const Result<ProjectSet> set = ReadProjectSet(plan.SetPath);
  // An unreadable set counts as not on disk; the listed paths must match the plan's in both order
  // and spelling.
  return set && set->ProjectPaths == plan.ProjectPaths();
}

void WriteSetFiles(const AppSettings& settings, const SetPlan& plan, const std::vector<PreparedJob>& jobs) {
  const KeptSource chosen = ChosenProjectSource(settings);
  // Only members with a prepared job at the same index are written.
  for (size_t i = 0; i < plan.Members.size() && i < jobs.size(); ++i) {
    const JobFields& f = plan.Members[i].Fields;
    const JobNames names = DeriveNames(jobs[i].SavePath, f.Project);
    if (FileExists(names.ProjectPath())) continue;
    WriteNewJobFiles(names, f, jobs[i], &chosen);
    SaveNewLog(names.LogPath(), NewProjectHeaderLines(settings, names, f, jobs[i]));
  }
  // The set file is written even when every project already existed, and a write failure becomes
  // an exception carrying its message.
  if (const Result<void> written = WriteProjectSet(plan.SetPath, plan.ProjectFileNames()); !written)
    throw std::runtime_error(written.error().Message);
}

Result<OpenedSet> ReadSetFields(const std::string& setPath, int defaultZoom, int defaultThreadCount) {
  const Result<ProjectSet> set = ReadProjectSet(setPath);
  if (!set) return set.error();
  OpenedSet opened;
  opened.FirstProject = set->ProjectPaths.front();
  opened.Fields = ReadProjectFields(opened.FirstProject, defaultZoom, defaultThreadCount);
  opened.LastZoom = ReadProjectFields(set->ProjectPaths.back(), defaultZoom, defaultThreadCount).Zoom;
  // Thread counts that are not numbers count as 0; if every count is 0, the first project's text
  // is kept.
  int threads = StrToIntDef(opened.Fields.Threads, 0);
  for (const std::string& path : set->ProjectPaths)
    threads = std::max(threads, StrToIntDef(ReadProjectFields(path, defaultZoom, defaultThreadCount).Threads, 0));
  if (threads > 0) opened.Fields.Threads = std::to_string(threads);
  opened.Fields.Project = ExtractFileName(setPath);
  return opened;
}

std::string EstimateQuestion(const JobEstimate& estimate) {
  std::string text = "下載前的估計:\n";
  for (const std::string& line : EstimateLines(estimate)) text += line + "\n";
  text += estimate.ExceedsFreeSpace() ? "\n估計的大小超過儲存資料夾的可用空間.\n仍要開始下載嗎?"
                                      : "\n開始下載嗎?";
  return text;
}

// Fixed notation writes every integer digit, up to about 309 for the largest double, so the
// 400-byte buffer holds any value; 1e-5 becomes "0.00001".
std::string CoordinateText(double value) {
  // Fixed, never with an exponent: a typed coordinate has none.
  char text[400];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

}  // namespace quorvane
