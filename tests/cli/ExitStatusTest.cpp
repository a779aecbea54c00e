// The command line's exit status comes from what the workers did (the run's tally), never
// from the words of the log: a job whose log lines are all reworded ends with the same
// status as one worded as ever.
#include "JobTestSupport.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "CliArgs.h"
#include "CliCommands.h"
#include "CliShared.h"
#include "job/JobController.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace quorvane;

namespace {

using namespace jobtest;

// What the command line hears of a run.
class Heard : public JobObserver {
public:
  void Alerted(const std::string& line) override { alerts.push_back(line); }
  void WorkerFailed(int) override { ++workerFailures; }
  void Finished(const RunTally& tally, bool saved) override {
    ++finished;
    refused = tally.Refused;
    this->saved = saved;
  }
  Lines alerts;
  int workerFailures = 0, finished = 0, refused = -1;
  bool saved = false;
};

struct Ran {
  RunTally tally;
  long long blanks = 0;
  Lines log;
  Heard heard;
};

// A job of four tiles with two workers against a service answering by rules; reworded: every
// line of a worker's event says something else, a stored tile even in the words a worker's
// error once had.
Ran RunJob(const std::string& rules, bool reworded) {
  WorkerFixture fx;
  fx.StoreRange(100, 101, 200, 201, 13);
  fx.StartServer(rules);
  AppSettings settings;
  settings.SV = fx.BaseUrl();
  RecordingView view;
  const TileArea a = AreaOfTiles(100, 101, 200, 201, 13);
  view.fields = {a.Left, a.Right, a.Top, a.Bottom, "13", "2", fx.save.path(), "W.vexa"};
  JobController controller(settings, view, 50);
  Ran ran;
  controller.SetObserver(&ran.heard);
  if (reworded)
    controller.SetLineFormat([](const WorkerEvent& e) -> std::vector<std::string> {
      if (e.As<event::Stored>()) return {"Thread" + std::to_string(e.Worker) + " 錯誤: 只是換了說法"};
      return {"第 " + std::to_string(e.Worker) + " 個線程有事", "錯誤: 也只是換了說法"};
    });
  controller.Press();
  EXPECT_TRUE(WaitUntil([&] { return controller.state() == JobController::State::Idle; }, 60000));
  ran.tally = controller.LastRun();
  ran.blanks = controller.BlankCount();
  ran.log = SplitLines(ReadWholeFile(fx.save.file("W_log.txt")));
  return ran;
}

TEST(CliExitStatus, RewordingTheLogChangesNoExitStatus) {
  const struct {
    std::string rules;
    int code;
    long long failed;
  } cases[] = {
      {"", kExitComplete, 0},
      {"* status=403\n", kExitRefused, 0},
      {TileKey({13, 100, 200}) + "$ status=500\n", kExitIncomplete, 1},
      {TileKey({13, 101, 201}) + "$ status=404\n", kExitIncomplete, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules);
    const Ran plain = RunJob(c.rules, false);
    const Ran other = RunJob(c.rules, true);
    for (const Ran* r : {&plain, &other}) {
      EXPECT_EQ(RunExitStatus(r->tally, false, false), c.code);
      EXPECT_EQ(r->tally.Failed, c.failed);
      EXPECT_EQ(r->blanks, c.failed);
      EXPECT_EQ(r->tally.WorkerErrors, 0);
      EXPECT_EQ(r->heard.workerFailures, 0);
      EXPECT_EQ(r->heard.finished, 1);
      EXPECT_TRUE(r->heard.saved);
      EXPECT_EQ(r->heard.refused, r->tally.Refused);
    }
    EXPECT_EQ(other.tally.Counts.Stored, plain.tally.Counts.Stored);
    EXPECT_EQ(other.tally.Left, plain.tally.Left);
    EXPECT_EQ(other.tally.Refused, plain.tally.Refused);
    // The reworded log holds none of the usual words of a worker's event.
    for (const std::string& line : other.log) {
      EXPECT_FALSE(line.ends_with(" 取得空圖像!")) << line;
      EXPECT_EQ(line.find("->ok!"), std::string::npos) << line;
      EXPECT_FALSE(line.ends_with(" 完成.")) << line;
    }
    // What is shown at once follows the event, not its words: a refusal or a tile not found.
    if (c.code == kExitComplete || c.rules.find("500") != std::string::npos) EXPECT_TRUE(other.heard.alerts.empty());
    else EXPECT_FALSE(other.heard.alerts.empty());
    for (const std::string& line : other.heard.alerts) EXPECT_EQ(line, "錯誤: 也只是換了說法");
  }
}

TEST(CliExitStatus, TheWorstOfWhatTheRunDidDecides) {
  RunTally clean;
  RunTally left = clean;
  left.Left = 3;
  RunTally failed = clean;
  failed.Failed = 1;
  RunTally unreached = clean;
  unreached.Counts.Unreached = 2;
  RunTally refused = left;
  refused.Refused = 1;
  RunTally broken = refused;
  broken.WorkerErrors = 1;
  const struct {
    RunTally tally;
    bool interrupted, failed;
    int code;
  } cases[] = {
      {clean, false, false, kExitComplete},   {left, false, false, kExitIncomplete},
      {failed, false, false, kExitIncomplete}, {unreached, false, false, kExitIncomplete},
      {refused, false, false, kExitRefused},  {broken, false, false, kExitError},
      {clean, false, true, kExitError},       {broken, true, true, kExitInterrupted},
      {clean, true, false, kExitInterrupted},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(RunExitStatus(cases[i].tally, cases[i].interrupted, cases[i].failed), cases[i].code) << i;
}

// A repair's and a refresh's status from their tally: the no-answer message said first, then
// the user's stop, a refusal of every worker, and tiles not fetched or not asked.
TEST(CliExitStatus, AnUpkeepEndsWithWhatItsTallySays) {
  RunTally clean;
  clean.Workers = 2;
  RunTally left = clean;
  left.Left = 3;
  RunTally failed = clean;
  failed.Failed = 1;
  RunTally unreached = clean;
  unreached.Counts.Unreached = 2;
  RunTally oneRefused = clean;
  oneRefused.Refused = 1;
  RunTally refused = left;
  refused.Refused = 2;
  RunTally stopped = refused;
  stopped.Stopped = true;
  RunTally silent = stopped;
  silent.NoAnswer = "127.0.0.1 沒有回應";
  const struct {
    RunTally tally;
    int code;
    std::string err;
  } cases[] = {
      {clean, kExitComplete, ""},          {left, kExitIncomplete, ""},     {failed, kExitIncomplete, ""},
      {unreached, kExitIncomplete, ""},    {oneRefused, kExitComplete, ""}, {refused, kExitRefused, ""},
      {stopped, kExitInterrupted, ""},     {silent, kExitError, "/p/A.vexa: 127.0.0.1 沒有回應\n"},
  };
  const std::atomic<bool> stop{false};
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::ostringstream out, err;
    CliIo io{out, err, stop, false, {}};
    EXPECT_EQ(UpkeepStatus("/p/A.vexa", cases[i].tally, io), cases[i].code) << i;
    EXPECT_EQ(err.str(), cases[i].err) << i;
    EXPECT_EQ(out.str(), "") << i;
  }
}

}  // namespace
