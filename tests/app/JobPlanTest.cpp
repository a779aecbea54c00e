/*
 * Tests the free functions of JobPlan: how a set's base name comes from the project field, how a
 * zoom range is planned as one project per zoom under a set file, how run tallies add up into a
 * summary line, how the pre-download question is worded around the free space, and how a
 * coordinate is written so it reads back exactly.
 */
#include "app/JobPlan.h"
#include "project/ProjectSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvane;

namespace {

TEST(JobPlan, ASetsNameIsTheProjectFieldWithoutItsExtension) {
  const struct {
    const char* field;
    const char* base;
  } cases[] = {
      {"Alps", "Alps"},
      {"Alps.vexa", "Alps"},
      {"Alps.vexaset", "Alps"},  // as opening a set shows it
      {"Alps.vexa.vexaset", "Alps.vexa"},  // one extension only
      {".vexa", ".vexa"},  // nothing left: kept as typed
      {"Alps.VEXA", "Alps.VEXA"},  // the job's own names are case-sensitive
  };
  // Only one trailing known extension is stripped, and the match is case-sensitive, so ".VEXA"
  // stays. A field that would leave nothing, such as ".vexa", is kept whole.
  for (const auto& c : cases) EXPECT_EQ(SetBaseName(c.field), c.base) << c.field;
}

TEST(JobPlan, ARangeIsOneProjectAZoomNamedAsTheCommandLineNamesThem) {
  // The fields are positional; only Zoom and Project differ between the planned members, and every
  // other field is copied from here.
  const JobFields f{"121", "122", "25", "24", "12", "4", "/data/maps", "Alps.vexa"};
  // For zooms 12 to 14, member i gets zoom 12+i and the project "Alps_z<zoom>.vexa". The set file
  // is the folder plus the base name plus ".vexaset".
  const SetPlan plan = PlanSet(f, 12, 14);
  EXPECT_EQ(plan.SetPath, "/data/maps/Alps.vexaset");
  ASSERT_EQ(plan.Members.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    JobFields expected = f;
    expected.Zoom = std::to_string(12 + i);
    expected.Project = "Alps_z" + std::to_string(12 + i) + ".vexa";
    EXPECT_EQ(plan.Members[i].Zoom, 12 + i);
    EXPECT_EQ(plan.Members[i].Fields, expected);
  }
  EXPECT_EQ(plan.ProjectFileNames(), (std::vector<std::string>{"Alps_z12.vexa", "Alps_z13.vexa", "Alps_z14.vexa"}));
  EXPECT_EQ(plan.ProjectPaths().back(), "/data/maps/Alps_z14.vexa");
  // A folder typed with its "/" names the same files.
  JobFields slash = f;
  // The trailing separator must not double up in the joined path.
  slash.Folder = "/data/maps/";
  EXPECT_EQ(PlanSet(slash, 12, 14).SetPath, plan.SetPath);
}

TEST(JobPlan, TheRunsOfARangeAddUpAndItEndsAsItsLastRun) {
  RunTally first, second, sum;
  first.Counts = {5, 1, 2, 0};
  first.Failed = 1;
  first.Done = 6;
  first.Workers = 2;
  second.Counts = {3, 0, 0, 4};
  first.Counts.Linked = 3;
  second.Counts.Linked = 1;
  second.Left = 7;
  second.Failed = 2;
  second.Kept = 2;
  second.Stopped = true;
  second.Workers = 1;
  second.Refused = 1;
  second.NoAnswer = "no";
  // The counts and Failed are added field by field: 5+3 stored gives 8, 3+1 linked gives 4, and
  // 1+2 failed gives 3.
  AddRun(sum, first);
  AddRun(sum, second);
  EXPECT_EQ(sum.Counts.Stored, 8);
  EXPECT_EQ(sum.Counts.Blanked, 1);
  EXPECT_EQ(sum.Counts.Waits, 2);
  EXPECT_EQ(sum.Counts.Unreached, 4);
  EXPECT_EQ(sum.Counts.Linked, 4);
  EXPECT_EQ(sum.Left, 7);
  EXPECT_EQ(sum.Failed, 3);
  EXPECT_EQ(sum.Kept, 2);
  EXPECT_EQ(sum.Done, 6);
  EXPECT_TRUE(sum.Stopped);
  EXPECT_TRUE(sum.AllRefused());
  EXPECT_EQ(sum.NoAnswer, "no");
  EXPECT_EQ(RunSummaryLine(sum), "本次: 儲存 8 張 (其中從其他專案取得 4 張), 空圖像 1 張, 等待 2 次, 剩下 7 張, 沒有回答 4 張, 失敗 2 張 (伺服器拒絕了所有線程)");
}

TEST(JobPlan, TheQuestionGivesTheEstimateAndWarnsAboveTheFreeSpace) {
  JobEstimate e;
  e.Zooms = {{12, 4}, {13, 16}};
  e.Tiles = 20;
  e.Bytes = 2000;
  e.FreeBytes = 5000;
  // The lambda is called again for each expectation, so it rebuilds the lines from the current e.
  const auto lines = [&e] {
    std::string text;
    for (const std::string& line : EstimateLines(e)) text += line + "\n";
    return text;
  };
  EXPECT_EQ(EstimateQuestion(e), "下載前的估計:\n" + lines() + "\n開始下載嗎?");
  // With 1999 free bytes, under the 2000 estimated, the warning line and the other question
  // replace the plain one. With 5000 free there is no warning.
  e.FreeBytes = 1999;
  EXPECT_EQ(EstimateQuestion(e), "下載前的估計:\n" + lines() + "\n估計的大小超過儲存資料夾的可用空間.\n仍要開始下載嗎?");
  // No free space known: nothing to exceed.
  e.FreeBytes.reset();
  EXPECT_EQ(EstimateQuestion(e), "下載前的估計:\n" + lines() + "\n開始下載嗎?");
}

TEST(JobPlan, ACoordinateIsShownSoItReadsBackTheSame) {
  const double cases[] = {121.5, -0.1, 25.005972656239182, 1e-7, -179.99999999999997, 0};
  for (double v : cases) {
    // Values such as 1e-7 must not come out in exponent form, and every case must parse back to
    // the same double.
    const std::string text = EdgeText(v);
    EXPECT_EQ(ReadCoordinate(text), v) << text;
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
  }
  EXPECT_EQ(EdgeText(121.5), "121.5");
  EXPECT_EQ(EdgeText(1e-7), "0.0000001");
}

}  // namespace
