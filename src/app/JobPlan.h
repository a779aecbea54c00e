#pragma once
#include "job/JobController.h"
#include "job/JobEstimate.h"
#include "project/JobFields.h"
#include "project/NewProjects.h"
#include "job/SetRun.h"
#include "platform/Result.h"

#include <QtGlobal>

#include <string>
#include <vector>

namespace quorvane {

// What the main window decides before a Download press reaches the job controller: the
// projects of a zoom range, whether they are a set already on disk, and the question with
// the estimate. Nothing here touches a window.

// The set file exists and lists exactly the plan's projects, each on disk: Download goes on
// with them.
bool SetOnDisk(const SetPlan& plan);

// A new set's files, made by the planner as the command line makes a range: each project not
// on disk yet gets its list, project file and log header (its first run continues them),
// then the set file. A project already on disk is left to the Download that reaches it.
// Throws when a file cannot be written, having taken back what it made.
void WriteSetFiles(const AppSettings& settings, const SetPlan& plan, const std::vector<PreparedJob>& jobs);

// The fields that opening a set fills: its first project's area, folder and shape; the zooms
// of its first and last projects; the most threads any of them records (a small zoom's
// count is cut to its tiles); the set file's name as the project name.
struct OpenedSet {
  JobFields Fields;
  std::string LastZoom;
  std::string FirstProject;
};
Result<OpenedSet> ReadSetFields(const std::string& setPath, int defaultZoom, int defaultThreadCount);

// The question before a new job of a shape or a zoom range, or one that may not fit.
std::string EstimateQuestion(const JobEstimate& estimate);
inline constexpr const char* kEstimating = QT_TRANSLATE_NOOP("MainWindow", "正在估計下載量...");
inline constexpr const char* kReadingArea = QT_TRANSLATE_NOOP("MainWindow", "正在讀取範圍檔...");
inline constexpr const char* kZoomOrderMessage =
    QT_TRANSLATE_NOOP("MainWindow", "縮放範圍錯誤: 「到」的縮放不可小於開始的縮放.");

}  // namespace quorvane
