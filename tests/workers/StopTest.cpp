// A stop while a worker's tile is under way: the worker lets go of it at once and ends as a
// worker stopped between tiles does, with the tile neither stored nor counted.
#include "StalledService.h"
#include "TempDir.h"

#include "tiles/TileGrid.h"
#include "HeadlessJob.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// Generous for a promise of one second on a busy machine of two cores.
constexpr qint64 kStopBoundMs = 2000;

bool Eventually(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms / 10 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(Stop, EndsTheTileUnderWayWithinASecondAndLeavesItUnfetched) {
  const struct {
    Stall stall;
    int servedFirst;  // tiles the worker stores before the one that is held
    int workers;
  } rows[] = {
      {Stall::NeverAnswers, 0, 1}, {Stall::NeverAnswers, 1, 1}, {Stall::Trickles, 0, 1},
      {Stall::Trickles, 1, 1},     {Stall::NeverAccepts, 0, 1},
      // The service holds one connection; the other workers wait unanswered behind it.
      {Stall::NeverAnswers, 0, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(StallName(r.stall)) + ", after " + std::to_string(r.servedFirst) +
                 " tiles, " + std::to_string(r.workers) + " workers");
    StalledService service(r.stall, r.servedFirst);
    TempDir save;
    const std::string folder = save.path() + "job/";
    std::filesystem::create_directories(folder);
    AppSettings settings;
    settings.SV = service.BaseUrl();
    HeadlessJob job(settings);
    HeadlessJob::Params p;
    p.Range = {10, 10, 20, 22};
    p.Zoom = 13;
    p.ThreadCount = r.workers;
    p.SavePath = save.path();
    p.BaseName = "job";

    // Stops once the held request is under way (or, should it never be, after a while).
    QElapsedTimer sinceStart, sinceStop;
    sinceStart.start();
    bool inFlight = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (sinceStop.isValid()) return;
      inFlight = service.InFlight();
      if (!inFlight && sinceStart.elapsed() < 20000) return;
      if (inFlight) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into it
      job.Stop();
      sinceStop.start();
    });
    poll.start(10);
    job.Run(p);
    const qint64 took = sinceStop.elapsed();
    poll.stop();

    std::printf("[ figure   ] %s, %d workers: ended %lld ms after the stop\n", StallName(r.stall),
                r.workers, (long long)took);
    ASSERT_TRUE(inFlight) << "the request never reached the held phase";
    EXPECT_LT(took, kStopBoundMs) << "the workers ended " << took << " ms after the stop";
    EXPECT_TRUE(Eventually([&] { return service.ClientGone(); })) << "the request was not let go";
    Lines expected;
    for (int i = 0; i < r.servedFirst; ++i)
      expected.push_back("Thread1:seq=" + std::to_string(i + 1) + ", file=10-" + std::to_string(20 + i) +
                         ".jpg  ->ok!");
    for (int k = 1; k <= r.workers; ++k) expected.push_back("Thread" + std::to_string(k) + " 完成.");
    Lines log = job.Log();
    std::sort(log.begin() + r.servedFirst, log.end());
    EXPECT_EQ(log, expected) << "no failure line, no blank, only the end lines";
    // Only the tiles served before the hold are there: no blank stands in for the held one.
    Lines files;
    for (const auto& name : FolderEntries(folder))
      if (name != ".part") files.push_back(name);
    Lines stored;
    for (int i = 0; i < r.servedFirst; ++i) {
      stored.push_back("10_" + std::to_string(20 + i) + ".jpg");
      EXPECT_EQ(ReadWholeFile(TileFileName(folder, 10, 20 + i)), StalledService::ServedBody(i));
    }
    EXPECT_EQ(files, stored);
    EXPECT_TRUE(FolderEntries(folder + ".part").empty());
    // The progress stays before the held tile, so a resume asks for it again.
    const auto workers = job.Workers();
    ASSERT_EQ(workers.size(), size_t(r.workers));
    EXPECT_EQ(workers[0]->Progress(), r.servedFirst ? std::make_pair(10, 19 + r.servedFirst)
                                                    : std::make_pair(0, 0));
    for (size_t i = 1; i < workers.size(); ++i) EXPECT_EQ(workers[i]->Progress(), std::make_pair(0, 0));
  }
}

}  // namespace
