#include "job/StartPlan.h"

#include "project/JobNames.h"
#include "project/ListFile.h"
#include "project/ProjectShape.h"
#include "project/NewJobFiles.h"
#include "platform/Convert.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "settings/TileSource.h"

#include <cstdio>

namespace quorvane {

std::string OutsideBoundsQuestion(const LonLatBounds& bounds) {
  return QTr("StartPlan", "這個範圍在圖源的範圍 (%1) 之外: 圖源在那裡可能沒有圖像.\n仍要開始下載嗎?")
      .arg(QString::fromStdString(BoundsText(bounds)))
      .toStdString();
}

std::string HugeJobQuestion(long long tiles, long double listBytes) {
  // Wide enough for the whole grid of the highest zoom, whose list passes 64 bits.
  char list[128];
  std::snprintf(list, sizeof list, "%.1Lf", listBytes / 1048576.0L);
  return QTr("StartPlan", "這個工作有 %1 張圖像: 清單檔約 %2 MB.\n確定要開始下載嗎?")
      .arg(QString::number(tiles), QString(list))
      .toStdString();
}

std::string ThreadCountQuestion(const std::string& project, int was, int now) {
  return QTr("StartPlan", "專案檔 %1 記錄的執行緒數是 %2.\n改用 %3 個執行緒繼續嗎? 已下載的圖塊會保留, 只下載缺少或損壞的圖塊.")
      .arg(QString::fromStdString(project), QString::number(was), QString::number(now))
      .toStdString();
}

std::string ReplaceProjectQuestion(const std::string& project) {
  return QTr("StartPlan",
             "專案檔 %1 已經存在, 但記錄的是另一個範圍、縮放或執行緒數.\n"
             "取代它並開始新的工作嗎? 已下載的圖塊會留在同一個資料夾中.")
      .arg(QString::fromStdString(project))
      .toStdString();
}

StartPlan PlanStart(const StartFacts& k) {
  StartPlan plan;
  const auto refuse = [&plan](const std::string& why) {
    plan.What = StartPlan::Kind::Refused;
    plan.Refusal = why;
    return plan;
  };
  // A source that cannot name tiles says so first, as it did before any field was read.
  if (!k.Fields) return refuse(k.ChosenSourceProblem.value_or(k.Fields.error().Message));
  plan.Job = *k.Fields;
  const bool existing = k.Project == StartFacts::OnDisk::Same || k.Project == StartFacts::OnDisk::OtherThreads;
  if (existing) {
    // An existing project's tiles are those of its own shape, whatever the view holds now;
    // one whose shape cannot be read is left as it is.
    if (!k.Coverage) return refuse(k.Coverage.error().Message);
    RestrictToCoverage(plan.Job, *k.Coverage, k.TypedThreads);
  } else if (k.OnShape) {
    if (!*k.OnShape) return refuse(k.OnShape->error().Message);
    plan.Job = **k.OnShape;
  }
  // A count typed above the tiles is cut to the count the project already records: the same job.
  const bool otherThreads = k.Project == StartFacts::OnDisk::OtherThreads && k.RecordedThreads != plan.Job.ThreadCount;
  plan.Source = k.Source;
  // A source that cannot name tiles, or has no tiles this deep, is refused before anything
  // is written or asked.
  if (const auto problem = TileSourceProblem(plan.Source.Source)) return refuse(*problem);
  if (const auto problem = ZoomProblem(plan.Source.Source, plan.Job.Zoom)) return refuse(*problem);
  plan.RecordedThreads = k.RecordedThreads;

  if (existing && !otherThreads) {
    // Only the job's own workers' positions: a slot above its count is no worker of it.
    for (int i = 0; i < plan.Job.ThreadCount && i < kMaxWorkers; ++i) {
      plan.Resume.X[size_t(i)] = k.Saved.X[size_t(i)];
      plan.Resume.Y[size_t(i)] = k.Saved.Y[size_t(i)];
    }
    plan.What = AllWorkersDone(plan.Resume, plan.Job.Range, plan.Job.ThreadCount, plan.Job.Coverage.get())
                    ? StartPlan::Kind::Fill
                    : StartPlan::Kind::Resume;
  } else if (otherThreads) {
    // The same project with another thread count keeps what is on disk: its bad tiles are
    // fetched, nothing is started over.
    plan.What = StartPlan::Kind::Rethread;
    plan.Questions.push_back({StartQuestion::Kind::ThreadCount,
                              ThreadCountQuestion(k.ProjectPath, k.RecordedThreads, plan.Job.ThreadCount)});
  } else {
    plan.What = StartPlan::Kind::New;
    // Another job's project of the same name would be replaced and its tile folder shared.
    if (k.Project == StartFacts::OnDisk::Other)
      plan.Questions.push_back({StartQuestion::Kind::ReplaceProject, ReplaceProjectQuestion(k.ProjectPath)});
    // A source that says where it has pictures: a job wholly elsewhere would fetch nothing.
    if (k.ChosenBounds && !JobMeetsBounds(plan.Job, *k.ChosenBounds))
      plan.Questions.push_back({StartQuestion::Kind::OutsideBounds, OutsideBoundsQuestion(*k.ChosenBounds)});
    const TileCoverage* coverage = plan.Job.Coverage.get();
    const TileMatrixSet& grid = plan.Job.Grid;
    if (plan.Job.TileCount > kAskAboveTiles ||
        TileListBytes(plan.Job.Range, coverage, grid, plan.Job.Zoom) > kAskAboveListBytes)
      plan.Questions.push_back(
          {StartQuestion::Kind::HugeJob,
           HugeJobQuestion(plan.Job.TileCount, TileListBytesExact(plan.Job.Range, coverage, grid, plan.Job.Zoom))});
  }
  return plan;
}

StartFacts ReadStartFacts(const JobFields& f, std::shared_ptr<const AreaShape> shape, const AppSettings& settings,
                          std::string* savePath) {
  StartFacts k;
  // The tiles are of the grid of the project on disk when it is this job's, else of the
  // chosen source's grid.
  TileMatrixSet grid = TileSourceOf(settings).Grid;
  if (!f.Folder.empty()) {
    const std::string path = DeriveNames(IncludeTrailingPathDelimiter(f.Folder), f.Project).ProjectPath();
    if (ProjectMatchesButThreads(path, f, settings.DefaultZoom, settings.DefaultThreadCount)) {
      Result<TileMatrixSet> kept = ReadProjectGrid(path);
      if (!kept) {
        k.Fields = PrepareJob(f, savePath);
        if (k.Fields) k.Fields = Problem{Tr("ProjectShape", kGridRefused) + path + "\n" + kept.error().Message};
        return k;
      }
      grid = std::move(*kept);
    }
  }
  k.Fields = PrepareJob(f, savePath, nullptr, grid);
  if (!k.Fields) {
    k.ChosenSourceProblem = TileSourceProblem(TileSourceOf(settings));
    return k;
  }
  k.ProjectPath = DeriveNames(*savePath, f.Project).ProjectPath();
  if (ProjectMatches(k.ProjectPath, f, settings.DefaultZoom, settings.DefaultThreadCount))
    k.Project = StartFacts::OnDisk::Same;
  else if (ProjectMatchesButThreads(k.ProjectPath, f, settings.DefaultZoom, settings.DefaultThreadCount))
    k.Project = StartFacts::OnDisk::OtherThreads;
  else if (FileExists(k.ProjectPath))
    k.Project = StartFacts::OnDisk::Other;
  if (k.Project == StartFacts::OnDisk::Same || k.Project == StartFacts::OnDisk::OtherThreads) {
    k.TypedThreads = StrToInt(f.Threads);
    k.Coverage = LoadProjectCoverage(k.ProjectPath, k.Fields->Zoom);
    if (!k.Coverage) return k;
    k.RecordedThreads = ReadProjectInfo(k.ProjectPath).ThreadCount;
    k.Saved = ReadResumePositions(k.ProjectPath, kMaxWorkers);
    k.Source = ProjectRunSource(k.ProjectPath, settings);
  } else {
    if (shape) {
      k.OnShape = PrepareJob(f, savePath, std::move(shape), grid);
      if (!*k.OnShape) return k;
    }
    k.Source = {TileSourceOf(settings), ChosenProjectSource(settings).Name, false};
    k.ChosenBounds = ChosenSourceBounds(settings);
  }
  return k;
}

}  // namespace quorvane
