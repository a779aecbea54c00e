#include "job/JobEstimate.h"

#include "platform/Convert.h"

#include <sys/statvfs.h>

namespace quorvane {

JobEstimate CountJobTiles(const EstimateRequest& request) {
  JobEstimate e;
  for (const PreparedJob& job : request.Jobs) {
    e.Zooms.push_back({job.Zoom, job.TileCount});
    e.Tiles += job.TileCount;
  }
  struct statvfs fs;
  if (!request.Folder.empty() && statvfs(request.Folder.c_str(), &fs) == 0)
    e.FreeBytes = (unsigned long long)fs.f_bavail * (fs.f_frsize > 0 ? fs.f_frsize : 4096);
  return e;
}

JobEstimate EstimateJob(const EstimateRequest& request, const std::atomic<bool>* stop) {
  (void)stop;
  return CountJobTiles(request);
}

std::vector<std::string> EstimateLines(const JobEstimate& e) {
  std::vector<std::string> lines;
  for (const ZoomCount& z : e.Zooms)
    lines.push_back("縮放 " + std::to_string(z.Zoom) + ": " + std::to_string(z.Tiles) + " 張");
  lines.push_back("共 " + std::to_string(e.Tiles) + " 張");
  if (e.FreeBytes) lines.push_back("儲存資料夾可用空間: " + SizeText(*e.FreeBytes));
  return lines;
}

}  // namespace quorvane
