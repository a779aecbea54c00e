/*
 * These tests check job and settings files when the disk is full, using a small mounted file
 * system that is emptied and filled between cases, and they skip when it cannot be mounted. Each
 * save must throw with the platform's reason and the path, leave the file's old bytes, and add no
 * directory entry. Tile-list writing must stop at its first failed write. Two further tests in a
 * temporary folder check that a list's byte size is known in advance, so an oversized list is
 * refused before any job file changes.
 */
#include "SmallFileSystem.h"
#include "TempDir.h"

#include "project/JobLog.h"
#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;

namespace {

const JobFields kFields{"121.5", "121.6", "25.1", "25", "13", "3", "", "Taipei.vexa"};
// 3 columns by 4 rows, 12 tiles.
const TileRange kRange{6860, 6862, 4683, 4686};

// Every file a job or the settings keep, saved onto a full disk: the save fails with the
// platform's reason and the file keeps its old bytes; no temporary file stays behind.
TEST(FullDisk, EverySaveFailsAndLeavesTheOldFile) {
  SmallFileSystem fs;
  if (!fs.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  const std::string project = fs.file("Taipei.vexa");
  const struct {
    const char* kind;
    std::string path;
    std::function<void()> save;
  } cases[] = {
      {"new project file", project, [&] { WriteNewProjectFile(project, kFields, 13, kRange, 3); }},
      {"progress", project, [&] { SaveProgress(project, {{6860, 4683}, {6861, 4685}}); }},
      {"log", fs.file("Taipei_log.txt"),
       [&] {
         JobLog log;
         for (int i = 0; i < 100; ++i) log.Add("6860_4683.jpg 下載完成.");
         log.SaveToFile(fs.file("Taipei_log.txt"));
       }},
      {"settings", fs.file("config.ini"),
       [&] { TIniFile(fs.file("config.ini"), FileAccess::OwnerOnly).WriteString("Proxy", "ProxyPassword", "secret"); }},
      {"list file", fs.file("Taipei_list.txt"), [&] { WriteTileList(fs.file("Taipei_list.txt"), kRange, 13); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Free first so the old bytes can be written, then Fill so the save has no room. The same old
    // bytes serve every kind of file.
    fs.Free();
    const std::string old = "[IniParas]\r\nDefaultZoom=13\r\n[THREADS]\r\nT1X=6860\r\n";
    WriteWholeFile(c.path, old);
    fs.Fill();
    // A temporary file left by a failed save would show here as an extra entry.
    const auto before = FolderEntries(fs.path());
    try {
      c.save();
      ADD_FAILURE() << "the save did not fail";
    } catch (const Exception& e) {
      // This is the ENOSPC text of the C library's strerror.
      EXPECT_EQ(e.Reason(), "No space left on device");
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
    // The save must not have truncated or partly rewritten the file in place.
    EXPECT_EQ(ReadWholeFile(c.path), old);
    EXPECT_EQ(FolderEntries(fs.path()), before);
  }
}

TEST(FullDisk, ListFileStopsAtTheFirstFailedWrite) {
  SmallFileSystem fs;
  if (!fs.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  fs.Fill();
  // About 100 TB of lines: only stopping at the first failure lets this return.
  const TileRange world{0, (1 << 20) - 1, 0, (1 << 20) - 1};
  EXPECT_THROW(WriteTileList(fs.file("World_list.txt"), world, 20), EFCreateError);
  // The list file itself is gone too; only the filler stays.
  EXPECT_EQ(FolderEntries(fs.path()), std::vector<std::string>{".filler"});
}

TEST(ListFile, AnAreaWhoseListCannotFitIsRefusedBeforeAnyFileChanges) {
  TempDir dir;
  const JobNames names = DeriveNames(dir.path(), "World");
  // Its bytes are compared afterwards to show the refusal happened before anything was written.
  WriteWholeFile(names.ProjectPath(), "[Zoom]\r\nZoom=3\r\n");  // an older job of that name
  PreparedJob job;
  job.Zoom = 20;
  job.Range = {0, (1 << 20) - 1, 0, (1 << 20) - 1};
  job.TileCount = job.Range.Count();
  job.ThreadCount = 64;
  try {
    WriteNewJobFiles(names, {"-180", "180", "85", "-85", "20", "64", dir.path(), "World"}, job);
    ADD_FAILURE() << "a list of 2^40 tiles was not refused";
  } catch (const EInOutError& e) {
    const std::string m = e.what();
    // The message names the list path and the size needed, then the megabytes available.
    EXPECT_EQ(m.rfind("磁碟空間不足: 清單檔案 " + names.ListPath() + " 需要 ", 0), 0u) << m;
    EXPECT_NE(m.find(" MB 可用."), std::string::npos) << m;
  }
  EXPECT_EQ(ReadWholeFile(names.ProjectPath()), "[Zoom]\r\nZoom=3\r\n");
  // No list, log or tile folder was created.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"World.vexa"});
}

TEST(ListFile, ItsSizeIsKnownBeforeItIsWritten) {
  TempDir dir;
  // The ranges include negative numbers and numbers crossing from three to four digits, so line
  // widths differ. The range with MinX greater than MaxX holds no tiles.
  const TileRange ranges[] = {
      {6860, 6860, 4683, 4683}, {0, 1, 10, 12},    {8, 11, 95, 102},
      {-3, 2, -12, 1},          {998, 1003, 9, 10}, {5, 4, 0, 0},  // empty: the header alone
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.MinX) + ".." + std::to_string(r.MaxX) + ", " +
                 std::to_string(r.MinY) + ".." + std::to_string(r.MaxY));
    WriteTileList(dir.file("l.txt"), r, 13);
    // The predicted byte count must match what was actually written, header included.
    EXPECT_EQ(TileListBytes(r), ReadWholeFile(dir.file("l.txt")).size());
  }
}

}  // namespace
