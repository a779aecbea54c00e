// The runner that the window and the command line share: a combine on the calling thread
// or on a pool thread with its result delivered on the starting thread, stopping and
// destroying without a late delivery, and the census of a project's tiles.
#include "CombineFixture.h"
#include "HostileTiles.h"

#include "combine/CombineRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <memory>

using namespace quorvane;

namespace {

// A project of 16384 linked tiles: still being combined when the first progress shows.
const TestProject& Large() {
  static TempDir dir;
  static const TestProject p = MakeLinkedProject(dir.path(), "Large.vexa", {200, 327, 200, 327}, 9);
  return p;
}

TEST(DurationText, WritesMinutesAndHours) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{-3, "0:00"}, {0.4, "0:00"}, {7, "0:07"}, {59.6, "1:00"}, {754, "12:34"},
               {3599, "59:59"}, {3723, "1:02:03"}, {360000, "100:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

TEST(SecondsLeft, GuessesFromTheShareDone) {
  EXPECT_FALSE(SecondsLeft(0, 10));
  EXPECT_FALSE(SecondsLeft(0.001, 10)) << "too small a share to guess from";
  EXPECT_FALSE(SecondsLeft(0.5, 0));
  EXPECT_DOUBLE_EQ(*SecondsLeft(0.25, 10), 30);
  EXPECT_DOUBLE_EQ(*SecondsLeft(1, 10), 0);
}

// The command line's way: on the calling thread, each report with its time, and the
// caller's flag cancels.
TEST(CombineRunner, RunsOnTheCallingThreadAndReports) {
  TempDir dir, out;
  const TestProject p = MakeProject(dir.path(), "Run.vexa", {24, 25, 18, 19}, 5);
  CombineRunner runner;
  std::atomic<bool> cancel{false};
  std::vector<RunProgress> reports;
  const CombineResult r = runner.Run(Request(p, out.file("run.tif")), cancel,
                                     [&](const RunProgress& rp) { reports.push_back(rp); });
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  ASSERT_FALSE(reports.empty());
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].Fraction, reports[i - 1].Fraction);
    EXPECT_GE(reports[i].Elapsed, reports[i - 1].Elapsed);
  }
  EXPECT_EQ(reports.back().Fraction, 1.0);
  EXPECT_EQ(runner.Progress().Fraction, 1.0);

  int calls = 0;
  const CombineResult stopped = runner.Run(Request(p, out.file("again.tif")), cancel,
                                           [&](const RunProgress&) { ++calls, cancel = true; });
  EXPECT_EQ(stopped.Status, CombineStatus::Cancelled);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"run.tif"});
}

// The window's way: the result comes through the event loop of the starting thread, once.
TEST(CombineRunner, DeliversOnTheStartingThread) {
  TempDir dir, out;
  const TestProject p = MakeProject(dir.path(), "Start.vexa", {24, 25, 18, 19}, 5);
  CombineRunner runner;
  std::vector<CombineResult> results;
  QThread* deliveredOn = nullptr;
  runner.Start(Request(p, out.file("start.tif")), [&](const CombineResult& r) {
    results.push_back(r);
    deliveredOn = QThread::currentThread();
  });
  EXPECT_TRUE(runner.Running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 60000));
  QTest::qWait(50);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Status, CombineStatus::Done) << results[0].Message;
  EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(runner.Progress().Fraction, 1.0);
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"start.tif"});
}

// Stopping or destroying the runner mid-way cancels, joins and delivers nothing: what the
// window relies on when it is closed or destroyed while combining.
TEST(CombineRunner, StopAndDestroyJoinWithoutDelivering) {
  const TestProject& p = Large();
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stopped");
    TempDir out;
    auto runner = std::make_unique<CombineRunner>();
    int delivered = 0;
    runner->Start(Request(p, out.file("large.tif")), [&](const CombineResult&) { ++delivered; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner->Progress().Fraction > 0; }, 60000));
    ASSERT_TRUE(runner->Running());
    if (destroy) {
      runner.reset();
    } else {
      runner->Stop();
      EXPECT_FALSE(runner->Running());
      EXPECT_TRUE(runner->CancelRequested());
    }
    QTest::qWait(300);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{}) << "the partial file is gone";
  }
}

// A project whose tiles are in every state; x is the place along one row.
struct StatesProject {
  TempDir dir;
  std::string path = dir.file("S.vexa");
  StatesProject() {
    WriteWholeFile(path, "[Zoom]\r\nZoom=10\r\n[XY]\r\nMinX=0\r\nMinY=5\r\nMaxX=6\r\nMaxY=5\r\n");
    std::filesystem::create_directory(dir.file("S"));
    const auto tile = [&](int x) { return dir.file("S/" + std::to_string(x) + "_5.jpg"); };
    WriteWholeFile(tile(0), RealPng(256, 256));            // stored
    WriteWholeFile(tile(1), RealPng(512, 512));            // stored, but of another size
    WriteWholeFile(tile(2), ReadWholeFile(BlankPath()));   // blank
    WriteWholeFile(tile(3), "");                           // empty
    MakeFifo(tile(4));                                     // damaged
    std::filesystem::create_directory(tile(5));            // a folder: missing
    // 6: no file
  }
};

TEST(CountTiles, ClassifiesEachPlace) {
  const StatesProject s;
  const Result<CombineProject> load = LoadCombineProject(s.path);
  ASSERT_TRUE(load) << load.error().Message;
  const std::string blank = ReadWholeFile(BlankPath());
  const struct {
    const char* name;
    int pictureSide;
    TileTally expected;  // stored, blank, empty, damaged, missing
  } cases[] = {
      {"from the folder", 0, {2, 1, 1, 1, 2}},
      {"with the headers", 256, {1, 1, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    const TileTally got = CountTiles(*load, load->Range(), blank, nullptr,
                                      c.pictureSide);
    EXPECT_EQ(got.Stored, c.expected.Stored) << c.name;
    EXPECT_EQ(got.Blank, c.expected.Blank) << c.name;
    EXPECT_EQ(got.Empty, c.expected.Empty) << c.name;
    EXPECT_EQ(got.Damaged, c.expected.Damaged) << c.name;
    EXPECT_EQ(got.Missing, c.expected.Missing) << c.name;
    EXPECT_EQ(got.Unreadable(), c.expected.Damaged + c.expected.Empty) << c.name;
    EXPECT_EQ(got.Total(), 7) << c.name;
  }
}

// A census started for another project replaces the one under way: only the later one is
// delivered.
TEST(CombineRunner, ALaterCensusReplacesTheEarlier) {
  const StatesProject s;
  const Result<CombineProject> small = LoadCombineProject(s.path);
  const Result<CombineProject> large = LoadCombineProject(Large().Path);
  ASSERT_TRUE(small && large);
  const std::string blank = ReadWholeFile(BlankPath());
  CombineRunner runner;
  std::vector<TileTally> got;
  runner.StartCensus(*large, blank, [&](const TileTally& c) { got.push_back(c); });
  runner.StartCensus(*small, blank, [&](const TileTally& c) { got.push_back(c); });
  EXPECT_TRUE(runner.Counting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.Counting(); }, 60000));
  QTest::qWait(100);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Total(), 7);
  EXPECT_EQ(got[0].Stored, 2);

  runner.StartCensus(*large, blank, [&](const TileTally& c) { got.push_back(c); });
  runner.StopCensus();
  EXPECT_FALSE(runner.Counting());
  QTest::qWait(100);
  EXPECT_EQ(got.size(), 1u) << "a stopped census delivers nothing";
}

}  // namespace
