#pragma once
#include <string>

namespace quorvane {

// The progress of a running job as the status bar and the command line show it:
// "NAME: done/total (p%), n 張/秒, 剩餘 h:mm:ss, 空圖像 b". perSecond 0: no speed or time
// left yet.
std::string ProgressText(const std::string& name, long long done, long long total,
                         double perSecond, long long blank);

}  // namespace quorvane
