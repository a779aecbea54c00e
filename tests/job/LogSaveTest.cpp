// The job controller's log saves, run without a window against the tile service: after
// every save the log file is exactly the whole log's text (the lines the test saw the log
// gain, after what the file held when a resumed job read it), through a new job, its fourth
// ticks, a stop, a resume and files changed by hand before a resume or between saves.
#include "JobTestSupport.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "job/JobController.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace jobtest;
constexpr int kZoom = 13, kMinX = 6860, kMaxX = 6864, kMinY = 4683, kMaxY = 4688;  // 30 tiles

// Keeps every line the log gains and compares the file with the whole text at each save;
// afterSave may then change the file (a hand between two saves).
class FileChecker : public JobObserver {
public:
  std::string path;
  std::string before;  // what the file held for a resumed job, as a rewrite gives it
  Lines lines;
  int saves = 0;
  std::vector<ino_t> inodes;  // the file after each save
  std::function<void(int)> afterSave;

  void Begin(std::string held) {
    before = std::move(held);
    lines.clear();
    saves = 0;
    inodes.clear();
  }
  void LineAdded(const std::string& line) override { lines.push_back(line); }
  void LogSaved(long long, double) override {
    ++saves;
    const std::string expected = before + CrLf(lines);
    const std::string actual = FileExists(path) ? ReadFileBytes(path) : "(missing)";
    EXPECT_EQ(actual.size(), expected.size()) << "save " << saves;
    EXPECT_TRUE(actual == expected) << "save " << saves << " left a file that is not the whole log";
    inodes.push_back(Inode(path));
    if (afterSave) afterSave(saves);
  }
};

struct LogJob {
  LogJob() {
    fx.StoreRange(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    fx.StartServer("* delay=60\n");
    settings.SV = fx.BaseUrl();
    const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "2", fx.save.path(), "Log.vexa"};
    controller = std::make_unique<JobController>(settings, view, 50);
    checker.path = fx.save.file("Log_log.txt");
    controller->SetObserver(&checker);
  }
  // Presses Download; the file's lines as they stand become the start of the expected text.
  void Press() {
    checker.Begin("");
    controller->Press();
    if (controller->Resumed()) checker.before = expectedBefore;
  }
  bool WaitIdle() {
    return WaitUntil([&] { return controller->state() == JobController::State::Idle; }, 60000);
  }

  WorkerFixture fx;
  AppSettings settings;
  RecordingView view;
  std::unique_ptr<JobController> controller;
  FileChecker checker;
  std::string expectedBefore;
};

TEST(JobLogSaves, EverySaveLeavesTheWholeLogText) {
  const auto cut = [](size_t keep) {
    return [keep](const std::string& p) { std::filesystem::resize_file(p, keep); };
  };
  const struct {
    const char* moment;
    // Done to the stopped job's log before the resume (nothing when empty).
    std::function<void(const std::string&)> beforeResume;
    // Done to the resumed job's log right after its first save (nothing when empty).
    std::function<void(const std::string&)> betweenSaves;
  } cases[] = {
      {"resume with continuation", {}, {}},
      {"missing log on resume", [](const std::string& p) { std::filesystem::remove(p); }, {}},
      {"log shortened by hand at a line end", [](const std::string& p) {
         const std::string b = ReadFileBytes(p);
         std::filesystem::resize_file(p, b.find("\r\n", b.size() / 2) + 2);
       }, {}},
      {"log shortened by hand within a line", cut(401), {}},
      {"log with LF line ends", [](const std::string& p) {
         std::string b = ReadFileBytes(p), lf;
         for (const char c : b) if (c != '\r') lf += c;
         WriteWholeFile(p, lf);
       }, {}},
      {"log removed between saves", {}, [](const std::string& p) { std::filesystem::remove(p); }},
      {"log shortened between saves", {}, [](const std::string& p) { std::filesystem::resize_file(p, 100); }},
      {"log longer than expected", {}, [](const std::string& p) {
         WriteWholeFile(p, ReadFileBytes(p) + "typed by hand\r\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    LogJob job;
    JobController& ctl = *job.controller;
    const std::string path = job.checker.path;
    // A new job's log replaces an older job's file of that name.
    WriteWholeFile(path, "an older job's log\r\n");
    job.Press();
    ASSERT_FALSE(ctl.Resumed());
    // Stopped after its second save, a fourth tick.
    ASSERT_TRUE(WaitUntil([&] { return job.checker.saves >= 2; }, 30000));
    ASSERT_EQ(ctl.state(), JobController::State::Running) << "ended before the stop";
    ctl.Press();
    ASSERT_TRUE(job.WaitIdle());
    EXPECT_GE(job.checker.saves, 3);
    EXPECT_EQ(ReadFileBytes(path), CrLf(job.checker.lines));
    // Appended: the file the first save created takes every later save.
    for (const ino_t i : job.checker.inodes) EXPECT_EQ(i, job.checker.inodes.front());

    if (c.beforeResume) c.beforeResume(path);
    job.expectedBefore = FileExists(path) ? CrLf(SplitLines(ReadFileBytes(path))) : "";
    const bool untouched = !c.beforeResume && !c.betweenSaves;
    const ino_t read = Inode(path);
    if (c.betweenSaves) job.checker.afterSave = [&](int n) { if (n == 1) c.betweenSaves(path); };
    job.Press();
    ASSERT_TRUE(ctl.Resumed());
    ASSERT_TRUE(job.WaitIdle());
    job.checker.afterSave = nullptr;
    // The stopped run's box carries what it left; the resumed one finished everything.
    ASSERT_EQ(job.view.messages.size(), 2u);
    EXPECT_TRUE(job.view.messages[0].starts_with("已停止\n\n本次儲存 ")) << job.view.messages[0];
    EXPECT_EQ(job.view.messages[1], "下載完成!");
    EXPECT_TRUE(job.view.errors.empty());
    EXPECT_GE(job.checker.saves, 2);
    ASSERT_GE(job.checker.lines.size(), 3u);
    EXPECT_EQ(job.checker.lines[1], "日志繼續...");
    EXPECT_EQ(ReadFileBytes(path), job.expectedBefore + CrLf(job.checker.lines));
    // The log window's lines are the file's (a short log is held whole).
    EXPECT_EQ(ctl.Log().Lines(), SplitLines(ReadFileBytes(path)));
    if (untouched) {
      for (const ino_t i : job.checker.inodes) EXPECT_EQ(i, read) << "the resume did not append";
    }
  }
}

}  // namespace
