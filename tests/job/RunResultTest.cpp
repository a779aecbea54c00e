// One result shape for every operation on a project: the workers' tally and what the
// operation found, added up by one adder and worded by each operation's summary line.
#include "run/RunTally.h"
#include "upkeep/ProjectFactsScan.h"
#include "upkeep/ProjectRefresh.h"
#include "upkeep/ProjectRepair.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

RunTally Tally(long long stored, long long failed, long long unreached, long long left, long long waits) {
  RunTally t;
  t.Counts.Stored = stored;
  t.Failed = failed;
  t.Counts.Unreached = unreached;
  t.Left = left;
  t.Counts.Waits = waits;
  t.Workers = 2;
  return t;
}

TEST(RunResult, EachOperationWordsItsTallyAndItsEnd) {
  RepairResult repaired{Tally(8, 1, 1, 3, 4), {}};
  RepairResult refused = repaired;
  refused.Tally.Refused = 2;
  RepairResult stopped = repaired;
  stopped.Tally.Stopped = true;
  RepairResult silent = refused;
  silent.Tally.Stopped = true;
  silent.Tally.NoAnswer = "no answer";
  const std::pair<RepairResult, std::string> repairs[] = {
      {repaired, "修復結束: 取得 8 張, 失敗 2 張, 等待 4 次, 未處理 3 張"},
      {refused, "修復結束: 取得 8 張, 失敗 2 張, 等待 4 次, 未處理 3 張 (伺服器拒絕了所有線程)"},
      {stopped, "修復結束: 取得 8 張, 失敗 2 張, 等待 4 次, 未處理 3 張 (被用戶中止)"},
      {silent, "修復結束: 取得 8 張, 失敗 2 張, 等待 4 次, 未處理 3 張 (圖源沒有回答)"},
  };
  for (const auto& [r, line] : repairs) EXPECT_EQ(RepairSummaryLine(r), line);

  RefreshResult refreshed{Tally(0, 2, 1, 5, 6), {40, 30, 7}};
  refreshed.Tally.Counts.Unchanged = 20;
  refreshed.Tally.Counts.Changed = 2;
  EXPECT_EQ(RefreshSummaryLine(refreshed), "更新結束: 沒有變更 20 張, 已變更 2 張, 失敗 3 張, 等待 6 次, 未處理 5 張");
  refreshed.Tally.Refused = 1;  // one of two workers: not a refusal of the refresh
  EXPECT_EQ(RefreshSummaryLine(refreshed), "更新結束: 沒有變更 20 張, 已變更 2 張, 失敗 3 張, 等待 6 次, 未處理 5 張");

  TidyResult tidied{{}, {5, 2, 9, 1}};
  EXPECT_EQ(TidySummaryLine(tidied), "整理結束: 新增 5, 更新 1, 移除 2, 原有 9");
  tidied.Tally.Stopped = true;
  EXPECT_EQ(TidySummaryLine(tidied), "整理結束: 新增 5, 更新 1, 移除 2, 原有 9 (被用戶中止)");
}

// A set's refresh: the counts and findings of its projects added up, and how it ended is how
// its last project ended (the one that stopped the set, if any).
TEST(RunResult, TheOneAdderSumsCountsAndFindingsAndKeepsTheLastEnd) {
  RefreshResult sum;
  RefreshResult first{Tally(0, 1, 0, 0, 2), {100, 60, 10}};
  first.Tally.Counts.Unchanged = 50;
  first.Tally.Counts.Changed = 9;
  RefreshResult second{Tally(0, 0, 3, 4, 1), {20, 20, 0}};
  second.Tally.Counts.Unchanged = 12;
  second.Tally.Counts.Changed = 1;
  second.Tally.Refused = 2;
  second.Tally.NoAnswer = "no answer";
  AddRun(sum, first);
  EXPECT_FALSE(sum.Tally.AllRefused());
  EXPECT_TRUE(sum.Tally.NoAnswer.empty());
  AddRun(sum, second);
  EXPECT_EQ(sum.Found.Stored, 120);
  EXPECT_EQ(sum.Found.Asked, 80);
  EXPECT_EQ(sum.Found.Gathered, 10);
  EXPECT_EQ(sum.Tally.Counts.Unchanged, 62);
  EXPECT_EQ(sum.Tally.Counts.Changed, 10);
  EXPECT_EQ(sum.Tally.Counts.Waits, 3);
  EXPECT_EQ(sum.Tally.Unfetched(), 4);
  EXPECT_EQ(sum.Tally.Left, 4);
  EXPECT_TRUE(sum.Tally.AllRefused());
  EXPECT_EQ(sum.Tally.NoAnswer, "no answer");
  EXPECT_EQ(RefreshSummaryLine(sum), "更新結束: 沒有變更 62 張, 已變更 10 張, 失敗 4 張, 等待 3 次, 未處理 4 張 (圖源沒有回答)");

  TidyResult tidySum;
  TidyResult stoppedTidy{{}, {1, 2, 3, 4}};
  stoppedTidy.Tally.Stopped = true;
  AddRun(tidySum, TidyResult{{}, {10, 20, 30, 40}});
  AddRun(tidySum, stoppedTidy);
  EXPECT_EQ(TidySummaryLine(tidySum), "整理結束: 新增 11, 更新 44, 移除 22, 原有 33 (被用戶中止)");
}

}  // namespace
