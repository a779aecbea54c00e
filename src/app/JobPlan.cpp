#include "app/JobPlan.h"

#include "project/KeptSource.h"
#include "project/ProjectFile.h"
#include "project/ProjectSet.h"
#include "platform/Convert.h"
#include "platform/Paths.h"

#include <algorithm>

namespace quorvane {

bool SetOnDisk(const SetPlan& plan) {
  const Result<ProjectSet> set = ReadProjectSet(plan.SetPath);
  return set && set->ProjectPaths == plan.ProjectPaths();
}

void WriteSetFiles(const AppSettings& settings, const SetPlan& plan, const std::vector<PreparedJob>& jobs) {
  const KeptSource chosen = ChosenProjectSource(settings);
  WriteNewProjects(NewProjectsOf(plan, jobs, settings), &chosen, true);
}

Result<OpenedSet> ReadSetFields(const std::string& setPath, int defaultZoom, int defaultThreadCount) {
  const Result<ProjectSet> set = ReadProjectSet(setPath);
  if (!set) return set.error();
  OpenedSet opened;
  opened.FirstProject = set->ProjectPaths.front();
  opened.Fields = ReadProjectFields(opened.FirstProject, defaultZoom, defaultThreadCount);
  opened.LastZoom = ReadProjectFields(set->ProjectPaths.back(), defaultZoom, defaultThreadCount).Zoom;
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

}  // namespace quorvane
