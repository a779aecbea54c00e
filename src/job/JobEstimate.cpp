#include "job/JobEstimate.h"

#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/FreeSpace.h"
#include "platform/HttpClient.h"
#include "platform/TextFile.h"
#include "platform/Texts.h"
#include "workers/AnswerCheck.h"
#include "workers/FetchTile.h"
#include "workers/WorkerConfig.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quorvane {

namespace {

long long JobTiles(const PreparedJob& job) {
  return job.Coverage ? job.Coverage->CountIn(job.Range) : job.Range.Count();
}

// The index-th tile (from 0) of a job, column by column from the west, each column from
// the south; only a shape's tiles when it has one.
std::optional<Tile> NthTile(const PreparedJob& job, long long index) {
  const TileRange& r = job.Range;
  if (!job.Coverage) {
    const long long rows = r.Rows();
    if (rows <= 0 || index >= r.Count()) return std::nullopt;
    return Tile{job.Zoom, int(r.MinX + index / rows), int(r.MinY + index % rows)};
  }
  // Rows are what the coverage keeps: the shape's tiles row by row, a row's by its runs.
  const TileCoverage& c = *job.Coverage;
  const int lastRow = std::min(r.MaxY, c.MaxRow());
  for (int y = std::max(r.MinY, c.MinRow()); y <= lastRow; ++y) {
    // Alike rows at once: a tall shape's may number a billion.
    const long long inRow = c.CountInColumns(r.MinX, r.MaxX, y);
    const int until = std::min(c.SameRowsUntil(y), lastRow);
    if (inRow == 0 || index >= inRow * ((long long)until - y + 1)) {
      index -= inRow * ((long long)until - y + 1);
      y = until;
      continue;
    }
    y += int(index / inRow);
    index %= inRow;
    for (const ColumnRun& run : c.Row(y)) {
      const int first = std::max(run.First, r.MinX), last = std::min(run.Last, r.MaxX);
      if (first > last) continue;
      if (index <= last - first) return Tile{job.Zoom, int(first + index), y};
      index -= last - first + 1;
    }
  }
  return std::nullopt;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// No save folder named: no free space to tell.
std::optional<unsigned long long> FreeBytesOf(const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  const std::optional<DiskRoom> room = DiskRoomOf(folder);
  return room ? std::optional<unsigned long long>(room->Free) : std::nullopt;
}

// The most bytes a size is shown for; more is shown as more than it. A world at zoom 30
// has 2^60 tiles, and their bytes overflow any integer.
constexpr unsigned long long kMostBytes = (unsigned long long)std::numeric_limits<long long>::max();

std::string BytesText(unsigned long long bytes) {
  return bytes >= kMostBytes ? QTr("JobEstimate", "超過 %1").arg(QString::fromStdString(SizeText((long long)kMostBytes))).toStdString()
                             : SizeText((long long)bytes);
}

// A job's workers never ask faster than the source's rate, however fast it answers.
double Seconds(long long tiles, double perSecond) { return perSecond > 0 ? double(tiles) / perSecond : -1; }

}  // namespace

std::vector<Tile> SampleTilesOf(const std::vector<PreparedJob>& jobs, int count) {
  long long total = 0;
  for (const PreparedJob& job : jobs) total += JobTiles(job);
  std::vector<Tile> tiles;
  if (count <= 0 || total <= 0) return tiles;
  const long long n = std::min<long long>(count, total);
  for (long long k = 0; k < n; ++k) {
    // The middle of each of n equal parts: distinct, and spread over every zoom by its share.
    long long at = (long long)((2 * (long double)k + 1) * total / (2 * n));
    for (const PreparedJob& job : jobs) {
      const long long here = JobTiles(job);
      if (at < here) {
        if (const auto t = NthTile(job, at)) tiles.push_back(*t);
        break;
      }
      at -= here;
    }
  }
  return tiles;
}

JobEstimate CountJobTiles(const EstimateRequest& request) {
  JobEstimate e;
  for (const PreparedJob& job : request.Jobs) {
    e.Zooms.push_back({job.Zoom, job.TileCount});
    e.Tiles += job.TileCount;
  }
  // A small zoom's thread count is cut to its few tiles: the set's is its largest.
  for (const PreparedJob& job : request.Jobs) e.Threads = std::max(e.Threads, std::max(1, job.ThreadCount));
  e.RequestsPerSecond = request.Source.RequestsPerSecond();
  e.SecondsAtRate = Seconds(e.Tiles, e.RequestsPerSecond);
  e.FreeBytes = FreeBytesOf(request.Folder);
  return e;
}

unsigned long long ProductBytes(long long bytesPerTile, long long tiles) {
  if (bytesPerTile <= 0 || tiles <= 0) return 0;
  const long double product = (long double)bytesPerTile * (long double)tiles;
  return product >= (long double)kMostBytes ? kMostBytes : (unsigned long long)bytesPerTile * (unsigned long long)tiles;
}

bool MayExceedFreeSpace(const JobEstimate& e) {
  if (!e.FreeBytes) return false;
  return (long double)e.Tiles * kLargestTileBytes > (long double)*e.FreeBytes;
}

JobEstimate EstimateJob(const EstimateRequest& request, const std::atomic<bool>* stop) {
  JobEstimate e = CountJobTiles(request);
  long long blank = 0;
  try {
    blank = (long long)ReadFileBytes(request.BlankPicture.empty() ? BlankTilePath() : request.BlankPicture).size();
  } catch (const Exception&) {
    // No blank picture: none would be stored either.
  }
  unsigned long long bytes = 0;  // of the answers: pictures, and the blank for a failure
  int answers = 0;
  double fetchSeconds = 0;
  std::unique_ptr<THttpClient> client = CreateTileClient(request.Proxy, request.Source, stop);
  const std::shared_ptr<RequestPacer> pacer = PacerFor(request.Source);
  int silentInRow = 0;
  for (const Tile& t : SampleTilesOf(request.Jobs, request.SampleTiles)) {
    if (stop && stop->load()) break;
    if (!pacer->Wait(stop)) break;
    std::string body;
    const auto start = std::chrono::steady_clock::now();
    try {
      client->Get(request.Source.Url(t), body);
      pacer->Answered();
      ++answers;
      fetchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      silentInRow = 0;
      // A 200 that is no picture is a failure, for which a job stores the blank picture.
      if (NotAPictureProblem(client->ContentType(), body)) {
        bytes += blank;
      } else {
        bytes += body.size();
        ++e.Sampled;
      }
    } catch (const EHttpAborted&) {
      break;
    } catch (const EHttpError& err) {
      if (err.WhyNoAnswer() != NoAnswer::None) {
        // Nobody there: a few in a row and the rest would say nothing more.
        if (++silentInRow >= 3 && answers == 0) break;
        continue;
      }
      pacer->Answered();
      ++answers;
      fetchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      silentInRow = 0;
      bytes += blank;
    } catch (const Exception&) {
      continue;
    }
  }
  if (e.Sampled == 0) {
    e.FromBlankSize = true;
    e.BytesPerTile = blank;
  } else {
    e.BytesPerTile = (long long)std::llround(double(bytes) / answers);
  }
  e.Bytes = ProductBytes(e.BytesPerTile, e.Tiles);
  if (answers > 0) {
    // Each worker fetches, then pauses; together never faster than the source's rate.
    // Zoom by zoom, each with its own workers.
    const double perTile = fetchSeconds / answers + std::max(0, request.SleepSeconds);
    e.SecondsMeasured = 0;
    for (const PreparedJob& job : request.Jobs) {
      if (job.TileCount <= 0) continue;
      const double measured = perTile > 0 ? std::max(1, job.ThreadCount) / perTile : 0;
      const double rate = e.RequestsPerSecond > 0 && (measured <= 0 || measured > e.RequestsPerSecond)
                              ? e.RequestsPerSecond
                              : measured;
      const double seconds = Seconds(job.TileCount, rate);
      if (seconds < 0) {
        e.SecondsMeasured = -1;
        break;
      }
      e.SecondsMeasured += seconds;
    }
  }
  return e;
}

std::string DurationText(double seconds) {
  // Capped where a count of seconds would overflow (a world at zoom 30 at one a second).
  const long long s = (long long)std::ceil(std::clamp(seconds, 0.0, 9.0e18));
  char text[64];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::vector<std::string> CountLines(const JobEstimate& e) {
  std::vector<std::string> lines;
  for (const ZoomCount& z : e.Zooms)
    lines.push_back(QTr("JobEstimate", "縮放 %1: %2 張").arg(z.Zoom).arg(z.Tiles).toStdString());
  lines.push_back(QTr("JobEstimate", "共 %1 張").arg(e.Tiles).toStdString());
  return lines;
}

std::vector<std::string> SizeLines(const JobEstimate& e) {
  std::vector<std::string> lines;
  const std::string perTile = SizeText(e.BytesPerTile);
  if (!e.Measured())
    lines.push_back(Tr("JobEstimate", "預估大小: 正在向圖源取樣..."));
  else if (e.FromBlankSize)
    lines.push_back(QTr("JobEstimate", "預估大小: %1 (圖源沒有回應圖像, 以空白圖像的大小 %2 計算)")
                        .arg(Q(BytesText(e.Bytes)), Q(perTile))
                        .toStdString());
  else
    lines.push_back(QTr("JobEstimate", "預估大小: %1 (取樣 %2 張, 平均每張 %3)")
                        .arg(Q(BytesText(e.Bytes)), QString::number(e.Sampled), Q(perTile))
                        .toStdString());
  if (e.SecondsAtRate >= 0) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", e.RequestsPerSecond);
    lines.push_back(QTr("JobEstimate", "依圖源的請求速率 (每秒 %1 次): 約 %2").arg(QString(rate), Q(DurationText(e.SecondsAtRate))).toStdString());
  } else {
    lines.push_back(Tr("JobEstimate", "依圖源的請求速率: 圖源沒有限制速率"));
  }
  if (e.SecondsMeasured >= 0)
    lines.push_back(QTr("JobEstimate", "依取樣的速度 (%1 個執行緒): 約 %2").arg(QString::number(e.Threads), Q(DurationText(e.SecondsMeasured))).toStdString());
  else if (!e.Measured())
    lines.push_back(Tr("JobEstimate", "依取樣的速度: 正在向圖源取樣..."));
  else
    lines.push_back(Tr("JobEstimate", "依取樣的速度: 沒有取樣"));
  if (e.FreeBytes) {
    lines.push_back(QTr("JobEstimate", "儲存資料夾可用空間: %1").arg(Q(SizeText((long long)*e.FreeBytes))).toStdString());
    if (e.ExceedsFreeSpace()) lines.push_back(Tr("JobEstimate", "預估大小超過儲存資料夾的可用空間!"));
  } else {
    lines.push_back(Tr("JobEstimate", "儲存資料夾可用空間: 不明"));
  }
  return lines;
}

std::vector<std::string> EstimateLines(const JobEstimate& e) {
  std::vector<std::string> lines = CountLines(e);
  for (std::string& line : SizeLines(e)) lines.push_back(std::move(line));
  return lines;
}

std::string NoRoomText(const JobEstimate& e, const std::string& folder) {
  return QTr("JobEstimate", "磁碟空間不足: 預估需要 %1, %2 只剩 %3 可用. 仍要開始請加上 --force.")
      .arg(Q(BytesText(e.Bytes)), Q(folder), Q(SizeText(e.FreeBytes ? (long long)*e.FreeBytes : 0)))
      .toStdString();
}

}  // namespace quorvane
