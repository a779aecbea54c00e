/*
 * Builds the status texts for a running job, a refresh, and an opened project's disk count. It
 * also picks the rate used to reckon the time left.
 */
#include "job/JobProgress.h"

#include "platform/Texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

std::string ProgressText(const std::string& name, long long done, long long total,
                         double perSecond, long long blank) {
  // With no tiles to fetch the job counts as complete.
  const double percent = total > 0 ? 100.0 * double(done) / double(total) : 100.0;
  QString speed = QTr("JobProgress", "-- 張/秒, 剩餘 --:--:--");
  if (perSecond > 0) {
    // Remaining tiles divided by the rate, rounded up: 1000 left at 30 per second is 34 s, shown
    // as "0:00:34". If done exceeds total, the remainder is clamped to zero.
    const long long left = (long long)std::ceil(double(std::max(0LL, total - done)) / perSecond);
    char time[64];
    std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", left / 3600, left / 60 % 60, left % 60);
    speed = QTr("JobProgress", "%1 張/秒, 剩餘 %2").arg(QString::number(perSecond, 'f', 0), time);
  }
  return QTr("JobProgress", "%1: %2/%3 (%4%), %5, 空圖像 %6")
      .arg(QString::fromStdString(name), QString::number(done), QString::number(total),
           QString::number(percent, 'f', 1), speed, QString::number(blank))
      .toStdString();
}

std::string RefreshProgressText(const std::string& name, long long done, long long asked, double seconds) {
  // Both counts must be positive, so no division by zero and no rate of 0 before the first tile.
  const QString rate = done > 0 && seconds > 0 ? QString::number(double(done) / seconds, 'f', 0) : "--";
  return QTr("JobProgress", "%1: 更新 %2/%3 (%4%), %5 張/秒")
      .arg(QString::fromStdString(name), QString::number(done), QString::number(asked),
           QString::number(asked > 0 ? 100.0 * double(done) / double(asked) : 100.0, 'f', 1), rate)
      .toStdString();
}

double ExpectedRate(double measured, double limit) {
  // Limit 0 gives the measured rate; measured 0 with limit 5 gives 5; measured 8 with limit 5
  // gives 5.
  if (limit <= 0) return measured;
  return measured > 0 ? std::min(measured, limit) : limit;
}

std::string ProjectCountText(const std::string& name, const RepairFindings& f) {
  const TileTally& t = f.Tally;
  const long long places = t.Total();
  // Missing and unreadable tiles are reported together as one number.
  const double percent = places > 0 ? 100.0 * double(t.Stored) / double(places) : 100.0;
  return QTr("JobProgress", "%1: 磁碟上有 %2/%3 張 (%4%), 空圖像 %5, 缺少或損壞 %6")
      .arg(QString::fromStdString(name), QString::number(t.Stored), QString::number(places),
           QString::number(percent, 'f', 1), QString::number(t.Blank),
           QString::number(t.Missing + t.Unreadable()))
      .toStdString();
}

}  // namespace quorvane
