// What the controller tells its views as values: why a press started nothing (the box said
// by the view, the kind returned), and the end of a run in its parts.
#include "JobTestSupport.h"
#include "TempDir.h"
#include "TileArea.h"
#include "WholePictures.h"

#include "job/JobController.h"
#include "platform/FolderLock.h"
#include "platform/Paths.h"
#include "project/NewJobFiles.h"
#include "project/ProjectAtWork.h"
#include "project/ProjectFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace quorvane;

namespace {

using namespace jobtest;
using Kind = PressOutcome::Kind;

// A project of the 2 x 2 tiles 30..31, 40..41 at zoom 8 on 2 threads in a folder of its own;
// its source is never asked (nothing here starts workers).
struct Pressed {
  Pressed() {
    settings.SV = "http://127.0.0.1:9/{z}/{x}/{y}.jpg";
    const TileArea a = AreaOfTiles(30, 31, 40, 41, 8);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, "8", "2", save.path(), "Out.vexa"};
  }
  std::string Project() const { return save.file("Out.vexa"); }
  std::string Tiles() const { return save.path() + "Out/"; }
  // The project written as a new job's files, every worker finished, its tiles all whole.
  void Finished() {
    std::string folder;
    const Result<PreparedJob> job = PrepareJob(view.fields, &folder);
    ASSERT_TRUE(job.has_value()) << job.error().Message;
    WriteNewJobFiles(DeriveNames(folder, "Out.vexa"), view.fields, *job);
    SaveProgress(Project(), FinishedPositions(job->Range, job->ThreadCount));
    std::filesystem::create_directories(Tiles());
    for (int x = job->Range.MinX; x <= job->Range.MaxX; ++x)
      for (int y = job->Range.MinY; y <= job->Range.MaxY; ++y)
        WriteWholeFile(TileFileName(Tiles(), x, y), TaggedJpeg(std::to_string(x) + "_" + std::to_string(y)));
  }
  PressOutcome Press() {
    JobController controller(settings, view, 50);
    const PressOutcome outcome = controller.Press();
    EXPECT_EQ(controller.state(), JobController::State::Idle);
    return outcome;
  }

  TempDir save;
  AppSettings settings;
  RecordingView view;
};

}  // namespace

TEST(PressOutcome, APressThatStartsNothingSaysWhyAsAValueAndItsBoxOnce) {
  struct Case {
    const char* name;
    std::function<void(Pressed&)> arrange;
    Kind what;
    std::function<std::string(const Pressed&)> box;  // "" for none
    bool failed;
  };
  FolderLock other;
  const std::vector<Case> cases = {
      {"a field refused", [](Pressed& p) { p.view.fields.Zoom = "40"; }, Kind::Refused,
       [](const Pressed& p) { return PrepareJob(p.view.fields).error().Message; }, true},
      {"another program holds the tiles",
       [&](Pressed& p) {
         std::filesystem::create_directories(p.Tiles());
         ASSERT_EQ(other.TryLock(p.Tiles()), FolderLock::Result::Locked);
       },
       Kind::Busy, [](const Pressed&) { return std::string(kProjectBusy); }, true},
      {"the question before replacing another job's project answered No",
       [](Pressed& p) {
         WriteWholeFile(p.Project(), "[MAIN]\r\nZoom=3\r\n");
         p.view.answer = false;
       },
       Kind::Declined, [](const Pressed&) { return std::string(); }, false},
      {"a finished project without a missing tile", [](Pressed& p) { p.Finished(); }, Kind::NothingToFetch,
       [](const Pressed&) { return std::string(kNothingToFetch); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pressed p;
    c.arrange(p);
    const std::string projectBefore = FileExists(p.Project()) ? ReadFileBytes(p.Project()) : "";
    const PressOutcome outcome = p.Press();
    EXPECT_EQ(outcome.What, c.what);
    EXPECT_EQ(outcome.Failed(), c.failed);
    const std::string box = c.box(p);
    if (c.what != Kind::Declined) {
      ASSERT_FALSE(box.empty());
    }
    EXPECT_EQ(outcome.Message, box);
    // The view was told once, in the same words.
    EXPECT_EQ(p.view.messages, box.empty() ? Lines{} : Lines{box});
    EXPECT_EQ(FileExists(p.Project()) ? ReadFileBytes(p.Project()) : "", projectBefore) << "written";
    other.Release();
  }
}

TEST(RunEnd, TheEndBoxIsItsHeadAndItsCountsAndTheCountsStandAlone) {
  RunTally clean;
  RunTally left;
  left.Left = 7;
  left.Counts.Stored = 5;
  RunTally stopped = left;
  stopped.Stopped = true;
  RunTally filled;
  filled.Filling = true;
  filled.Found = 3;
  filled.Counts.Stored = 3;
  RunTally silent = left;
  silent.NoAnswer = "錯誤: 無法從 127.0.0.1 取得圖像, 下載已停止.";
  struct Case {
    const char* name;
    RunTally tally;
    std::string head;
    std::string countsStart;  // "" for no counts
  };
  const std::vector<Case> cases = {
      {"clean", clean, kJobDone, ""},
      {"tiles left", left, kJobDone, "本次儲存 5 張"},
      {"stopped", stopped, kJobStopped, "本次儲存 5 張"},
      {"filled", filled, kJobDone, "找到缺少或損壞的圖塊 3 張, 補齊 3 張.\n本次儲存 3 張"},
      {"a source that did not answer", silent, silent.NoAnswer, "本次儲存 5 張"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Completion parts = CompletionParts(c.tally);
    EXPECT_EQ(parts.Head, c.head);
    EXPECT_EQ(parts.Counts.rfind(c.countsStart, 0), 0u) << parts.Counts;
    EXPECT_EQ(parts.Counts.empty(), c.countsStart.empty()) << parts.Counts;
    EXPECT_EQ(CompletionMessage(c.tally), c.countsStart.empty() ? c.head : c.head + "\n\n" + parts.Counts);
    EXPECT_EQ((RunEnd{c.tally, true}).Text(), CompletionMessage(c.tally));
    // Whatever the run did, a run whose record is not on disk never claims it.
    EXPECT_EQ((RunEnd{c.tally, false}).Text(), kJobNotSaved);
  }
}
