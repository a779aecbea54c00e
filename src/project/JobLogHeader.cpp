/*
 * Builds the fixed run of lines that opens a new project's log and writes them as a fresh log
 * file. The lines cover the project path, time, proxy, typed and tile edges, counts, zoom, grid,
 * folder and source. NewProjectHeaderLines fills in the source line from the current settings.
 */
#include "project/JobLogHeader.h"
#include "project/JobLog.h"
#include "project/ProjectShape.h"
#include "project/KeptSource.h"
#include "platform/Convert.h"
#include "settings/TileSource.h"

namespace quorvane {

std::vector<std::string> JobHeaderLines(const AppSettings& settings, const JobNames& names,
                                        const JobFields& f, const PreparedJob& job,
                                        const std::string& sourceLine, const std::string& userAgent) {
  std::vector<std::string> lines;
  const auto AddLine = [&lines](std::string line) { lines.push_back(std::move(line)); };
  AddLine("工程: " + names.SavePath + names.ProjectFileName);
  AddLine("日志開始...");
  AddLine("現在時間:" + NowText());
  AddLine("");
  if (settings.UseProxy) {
    AddLine("使用代理:");
    AddLine("代理伺服器:" + settings.ProxyServer);
    AddLine("代理端口:" + settings.ProxyPort);
    AddLine("代理用戶名:" + settings.ProxyUsername);
    // The log file is no place for a password.
    AddLine("代理密碼:******");
    AddLine("");
  }
  AddLine("輸入的左經度= " + f.Left);
  AddLine("輸入的右經度= " + f.Right);
  AddLine("輸入的上緯度= " + f.Top);
  AddLine("輸入的下緯度= " + f.Bottom);
  AddLine("");
  // These four lines are the job's tile columns and rows as PrepareJob derived them.
  AddLine("MinX = " + IntToStr(job.Range.MinX));
  AddLine("MinY = " + IntToStr(job.Range.MinY));
  AddLine("MaxX = " + IntToStr(job.Range.MaxX));
  AddLine("MaxY = " + IntToStr(job.Range.MaxY));
  AddLine("");
  // These are the outer edges of the tile rectangle, which can differ from the typed edges just
  // above. For another grid they are in that grid's system.
  AddLine("下載的左經度=" + FloatToStr(job.West));
  AddLine("下載的右經度=" + FloatToStr(job.East));
  AddLine("下載的上緯度=" + FloatToStr(job.North));
  AddLine("下載的下緯度:=" + FloatToStr(job.South));
  AddLine("");
  AddLine("所有圖像的範圍訊息儲存到 " + names.ListPath());
  AddLine("");
  // A job on a shape: only the tiles touching it are listed, counted and fetched.
  if (job.Shape) {
    AddLine("範圍形狀儲存到 " + names.AreaPath());
    AddLine("");
  }
  AddLine("要下載的圖像總數: " + IntToStr(job.TileCount));
  AddLine("");
  AddLine("下載線程數: " + IntToStr(job.ThreadCount));
  AddLine("");
  AddLine("缩放级别: " + IntToStr(job.Zoom));
  // A Web Mercator project's log stays as it was.
  if (!job.Grid.IsWebMercator()) AddLine(GridLogLine(job.Grid));
  AddLine("");
  AddLine("路徑: " + names.SavePath);
  AddLine("");
  AddLine(sourceLine);
  if (!userAgent.empty()) AddLine("User-Agent: " + userAgent);
  AddLine("");
  AddLine("開始下載...");
  AddLine(std::string(32, '-'));
  return lines;
}

std::vector<std::string> NewProjectHeaderLines(const AppSettings& settings, const JobNames& names,
                                               const JobFields& fields, const PreparedJob& job) {
  const TileSource tiles = TileSourceOf(settings);
  // The source line names the entry the settings choose. The user agent is that of the tile source
  // built from the same settings.
  return JobHeaderLines(settings, names, fields, job, SourceLogLine(tiles, ChosenProjectSource(settings).Name),
                        tiles.UserAgent);
}

void SaveNewLog(const std::string& path, const std::vector<std::string>& lines) {
  JobLog log;
  // Clear drops the line the constructor added and marks the file for a whole rewrite. The save
  // therefore replaces any old log instead of appending to it.
  log.Clear();
  for (const std::string& line : lines) log.Add(line);
  log.SaveToFile(path);
}

}  // namespace quorvane
