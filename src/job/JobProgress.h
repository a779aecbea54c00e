#pragma once
#include "upkeep/BadTiles.h"

#include <string>

namespace quorvane {

// "NAME: 更新 done/asked (p%), r 張/秒", the rate from seconds since the refresh began,
// fractions included (12,849 tiles in 0.8 s are 16061 張/秒, not 0); "-- 張/秒" before the
// first tile or any time has passed.
std::string RefreshProgressText(const std::string& name, long long done, long long asked, double seconds);

// The progress of a running job as the status bar and the command line show it:
// "NAME: done/total (p%), n 張/秒, 剩餘 h:mm:ss, 空圖像 b". perSecond 0: no speed or time
// left yet.
std::string ProgressText(const std::string& name, long long done, long long total,
                         double perSecond, long long blank);

// The speed to reckon the time left with: the one measured, but never above the source's
// request rate (limit, 0: none), which alone is known before a tile has come.
double ExpectedRate(double measured, double limit);

// What of an opened project is on disk, from a look at its files (no picture decoded):
// "NAME: 磁碟上有 s/total 張 (p%), 空圖像 b, 缺少或損壞 m".
std::string ProjectCountText(const std::string& name, const RepairFindings& found);

}  // namespace quorvane
