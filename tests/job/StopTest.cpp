// The Stop command and the controller's end while a tile is under way against a service that
// holds it: the worker lets go at once, nothing stands in for the tile, and a resume asks for
// it again.
#include "JobTestSupport.h"
#include "StalledService.h"
#include "TempDir.h"
#include "TileArea.h"

#include "job/JobController.h"
#include "platform/IniFile.h"
#include "project/ProjectFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace quorvane;

namespace {

using namespace jobtest;

// Generous for a promise of one second on a busy machine of two cores.
constexpr qint64 kStopBoundMs = 2000;
const Stall kStalls[] = {Stall::NeverAnswers, Stall::Trickles, Stall::NeverAccepts};

// One worker over the two tiles 10_20 and 10_21 of zoom 13.
struct HeldJob {
  explicit HeldJob(const StalledService& service) {
    settings.SV = service.BaseUrl();
    const TileArea a = AreaOfTiles(10, 10, 20, 21, 13);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, "13", "1", save.path(), "Held.vexa"};
    controller = std::make_unique<JobController>(settings, view, 50);
  }
  // Presses Download and waits until the request is held (and a little into it).
  void StartAndHold(const StalledService& service) {
    controller->Press();
    ASSERT_EQ(controller->state(), JobController::State::Running);
    ASSERT_TRUE(WaitUntil([&] { return service.InFlight(); }, 20000)) << "never held";
    WaitUntil([] { return false; }, 300);
  }
  Lines Tiles() const {
    Lines out;
    for (const auto& name : FolderEntries(save.path() + "Held"))
      if (name != ".part") out.push_back(name);
    return out;
  }

  TempDir save;
  AppSettings settings;
  RecordingView view;
  std::unique_ptr<JobController> controller;
};

TEST(JobStop, TheStopPressEndsTheTileUnderWayAndTheResumeAsksForItAgain) {
  for (const Stall stall : kStalls) {
    SCOPED_TRACE(StallName(stall));
    StalledService service(stall);
    HeldJob job(service);
    job.StartAndHold(service);
    JobController& c = *job.controller;
    QElapsedTimer sinceStop;
    sinceStop.start();
    c.Press();  // Stop
    ASSERT_TRUE(WaitUntil([&] { return c.Threads().RunningCount() == 0; }, 60000));
    const qint64 took = sinceStop.elapsed();
    EXPECT_LT(took, kStopBoundMs) << "the worker ended " << took << " ms after the stop";
    ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return service.ClientGone(); }, 5000)) << "the request was not let go";

    // The box says what was left and how to go on.
    EXPECT_EQ(job.view.messages,
              (Lines{"已停止\n\n本次儲存 0 張, 空圖像 0 張, 剩下 2 張.\n按「下載」繼續下載剩下的圖塊."}));
    EXPECT_TRUE(job.view.errors.empty());
    // After the header: the stop line and the worker's end, as for a stop between tiles.
    const Lines log = c.Log().Lines();
    const auto start = std::find(log.begin(), log.end(), "開始下載...");
    ASSERT_LT(std::distance(start, log.end()), std::ptrdiff_t(log.size()));
    EXPECT_EQ(Lines(start + 1, std::min(start + 6, log.end())),
              (Lines{std::string(32, '-'), "線程 1 被用戶中止. 請稍等...", "Thread1 完成.", "",
                     std::string(32, '-')}));
    EXPECT_TRUE(job.Tiles().empty()) << "a blank stands in for the tile under way";
    const ResumeTable saved = ReadResumePositions(c.Names().ProjectPath(), 1);
    EXPECT_EQ(std::make_pair(saved.X[0], saved.Y[0]), std::make_pair(0, 0));

    // The same fields again resume, and the tile that was under way is asked for first.
    StalledService serving(Stall::NeverAnswers, 2);
    // The project fetches from the source it keeps: that source has moved to the new service.
    TIniFile(c.Names().ProjectPath()).WriteStrings("SOURCE", {{"Address", serving.BaseUrl()}});
    c.Press();
    EXPECT_TRUE(c.Resumed());
    ASSERT_TRUE(WaitUntil([&] { return job.view.messages.size() == 2; }, 30000));
    EXPECT_EQ(job.Tiles(), (Lines{"10_20.jpg", "10_21.jpg"}));
    EXPECT_EQ(ReadWholeFile(job.save.path() + "Held/10_20.jpg"), StalledService::ServedBody(0));
    EXPECT_EQ(ReadWholeFile(job.save.path() + "Held/10_21.jpg"), StalledService::ServedBody(1));
  }
}

TEST(JobStop, DestroyingTheControllerEndsTheTileUnderWay) {
  for (const Stall stall : kStalls) {
    SCOPED_TRACE(StallName(stall));
    StalledService service(stall);
    HeldJob job(service);
    job.StartAndHold(service);
    QElapsedTimer sinceClose;
    sinceClose.start();
    job.controller.reset();  // the window closes
    const qint64 took = sinceClose.elapsed();
    EXPECT_LT(took, kStopBoundMs) << "the controller took " << took << " ms to go";
    EXPECT_TRUE(WaitUntil([&] { return service.ClientGone(); }, 5000)) << "the request was not let go";
    EXPECT_TRUE(job.Tiles().empty());
    EXPECT_TRUE(job.view.messages.empty());
  }
}

}  // namespace

namespace {

// Closing the window during the pause after a tile: the controller ends at once, without
// waiting out the pause or running an event loop of its own.
TEST(JobStop, DestroyingTheControllerCutsThePauseShort) {
  StalledService service(Stall::NeverAnswers, 2);
  HeldJob job(service);
  job.settings.SettingsPath = job.save.file("config.ini");
  WriteWholeFile(job.settings.SettingsPath, "[IniParas]\r\nSleepSeconds=3600\r\n");
  job.controller->Press();
  ASSERT_TRUE(WaitUntil([&] { return job.Tiles() == Lines{"10_20.jpg"}; }, 20000));
  WaitUntil([] { return false; }, 300);  // into the hour's pause
  QElapsedTimer sinceClose;
  sinceClose.start();
  job.controller.reset();
  const qint64 took = sinceClose.elapsed();
  EXPECT_LT(took, kStopBoundMs) << "the controller took " << took << " ms to go";
  EXPECT_EQ(job.Tiles(), Lines{"10_20.jpg"});
}

}  // namespace
