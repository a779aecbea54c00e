#include "job/JobProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane {

std::string ProgressText(const std::string& name, long long done, long long total,
                         double perSecond, long long blank) {
  char text[256];
  const double percent = total > 0 ? 100.0 * double(done) / double(total) : 100.0;
  std::string speed = "-- 張/秒, 剩餘 --:--:--";
  if (perSecond > 0) {
    const long long left = (long long)std::ceil(double(std::max(0LL, total - done)) / perSecond);
    char s[96];
    std::snprintf(s, sizeof s, "%.0f 張/秒, 剩餘 %lld:%02lld:%02lld", perSecond, left / 3600,
                  left / 60 % 60, left % 60);
    speed = s;
  }
  std::snprintf(text, sizeof text, "%s: %lld/%lld (%.1f%%), %s, 空圖像 %lld", name.c_str(), done,
                total, percent, speed.c_str(), blank);
  return text;
}

std::string RefreshProgressText(const std::string& name, long long done, long long asked, double seconds) {
  char rate[64] = "--";
  if (done > 0 && seconds > 0) std::snprintf(rate, sizeof rate, "%.0f", double(done) / seconds);
  char text[256];
  std::snprintf(text, sizeof text, "%s: 更新 %lld/%lld (%.1f%%), %s 張/秒", name.c_str(), done, asked,
                asked > 0 ? 100.0 * double(done) / double(asked) : 100.0, rate);
  return text;
}

double ExpectedRate(double measured, double limit) {
  if (limit <= 0) return measured;
  return measured > 0 ? std::min(measured, limit) : limit;
}

std::string ProjectCountText(const std::string& name, const RepairFindings& f) {
  char text[256];
  const TileTally& t = f.Tally;
  const long long places = t.Total();
  const double percent = places > 0 ? 100.0 * double(t.Stored) / double(places) : 100.0;
  std::snprintf(text, sizeof text, "%s: 磁碟上有 %lld/%lld 張 (%.1f%%), 空圖像 %lld, 缺少或損壞 %lld",
                name.c_str(), t.Stored, places, percent, t.Blank, t.Missing + t.Unreadable());
  return text;
}

}  // namespace quorvane
