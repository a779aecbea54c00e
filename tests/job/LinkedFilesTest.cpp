// Files beside a project that are symbolic links (to another user's file, say) are never
// written through: the tile database is refused as a cache that cannot be written, the log,
// list and project file are refused with the reason, and what the links point at keeps its
// bytes.
#include "JobTestSupport.h"
#include "TempDir.h"
#include "TileArea.h"
#include "WorkerFixture.h"

#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "project/JobLog.h"
#include "project/JobNames.h"
#include "project/ListFile.h"
#include "project/ProjectFile.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sqlite3.h>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;

constexpr int kZoom = 9;
constexpr const char* kLinked = "是符號連結, 不經由它寫入";

JobFields FieldsFor(const TempDir& save, const std::string& name) {
  const TileArea a = AreaOfTiles(100, 102, 200, 201, kZoom);
  return {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "2", save.path(), name};
}

// Another program's SQLite file: one table, a rollback journal.
std::string MakeTheirDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE theirs(a); INSERT INTO theirs VALUES (42);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  return ReadWholeFile(path);
}

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

TEST(LinkedFiles, AJobNeverWritesThroughALinkedTileDatabaseOrLog) {
  // The database itself, or its WAL's name, a link; the log a link too.
  for (const char* linked : {".tiles.sqlite", ".tiles.sqlite-wal"}) {
    SCOPED_TRACE(linked);
    WorkerFixture fx;
    fx.StoreRange(100, 102, 200, 201, kZoom);
    fx.StartServer();
    TempDir other;
    const std::string theirs = other.file("theirs.sqlite");
    const std::string before = MakeTheirDatabase(theirs);
    const std::string theirLog = other.file("their.txt"), logBefore = "their own words\r\n";
    WriteWholeFile(theirLog, logBefore);
    const JobNames names = DeriveNames(fx.save.path(), "Linked.vexa");
    fs::create_symlink(theirs, fx.save.file(std::string("Linked") + linked));
    fs::create_symlink(theirLog, names.LogPath());

    AppSettings s;
    s.SV = fx.BaseUrl();
    RecordingView view;
    view.fields = FieldsFor(fx.save, "Linked.vexa");
    JobController c(s, view, 50);
    c.Press();
    ASSERT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));

    // A cache that cannot be written: the tiles are fetched and stored as ever.
    EXPECT_EQ(c.LastRun().Counts.Stored, 6);
    long said = 0, refused = 0;
    for (const std::string& line : c.Log().Lines()) {
      said += line.rfind("圖塊資料庫無法寫入, 圖塊照常下載: ", 0) == 0 && line.find("符號連結") != std::string::npos;
      refused += line == "儲存失敗: Cannot create file " + names.LogPath() + " (" + kLinked + ")";
    }
    EXPECT_EQ(said, 1);
    // The log's save refused in the box, with the reason in the log window.
    EXPECT_GE(refused, 1);
    ASSERT_FALSE(view.errors.empty());
    EXPECT_EQ(view.errors[0], "Cannot create file " + names.LogPath());
    // What the links point at is as it was: not switched to WAL, no table of ours.
    EXPECT_EQ(ReadWholeFile(theirs), before);
    EXPECT_EQ(before.substr(18, 2), std::string("\x01\x01", 2)) << "a rollback journal's header";
    EXPECT_FALSE(fs::exists(theirs + "-wal"));
    EXPECT_FALSE(fs::exists(theirs + "-shm"));
    EXPECT_EQ(ReadWholeFile(theirLog), logBefore);
    EXPECT_TRUE(IsLink(fx.save.file(std::string("Linked") + linked)));
    EXPECT_TRUE(IsLink(names.LogPath()));
    EXPECT_FALSE(fs::exists(names.FactsPath() + ".damaged"));
  }
}

TEST(LinkedFiles, TheTileDatabaseRefusesALinkInEveryModeAndNeverCallsItDamaged) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    for (const auto mode : {TileFactsStore::Mode::ReadWrite, TileFactsStore::Mode::ReadOnly}) {
      SCOPED_TRACE(suffix);
      TempDir dir;
      const std::string theirs = dir.file("theirs.sqlite"), path = dir.file("P.tiles.sqlite");
      const std::string before = MakeTheirDatabase(theirs);
      if (*suffix) MakeTheirDatabase(path);  // a database of ours beside a linked companion
      fs::create_symlink(theirs, path + suffix);
      bool damaged = true;
      const auto store = TileFactsStore::Open(path, mode, &damaged);
      ASSERT_FALSE(store);
      EXPECT_FALSE(damaged);
      EXPECT_EQ(store.error().Message, "無法開啟圖塊資料庫 " + path + ": 是符號連結, 不經由它讀寫");
      EXPECT_EQ(ReadWholeFile(theirs), before);
      EXPECT_FALSE(fs::exists(theirs + "-wal"));
      EXPECT_TRUE(IsLink(path + suffix));
    }
}

// A save folder reached through a link (on another disk, say) is the user's choice: its tile
// database opens there.
TEST(LinkedFiles, ATileDatabaseInALinkedFolderOpens) {
  TempDir dir, other;
  fs::create_directory_symlink(other.path(), dir.file("maps"));
  const std::string path = dir.file("maps/P.tiles.sqlite");
  for (const auto mode : {TileFactsStore::Mode::ReadWrite, TileFactsStore::Mode::ReadOnly}) {
    const auto store = TileFactsStore::Open(path, mode);
    ASSERT_TRUE(store) << store.error().Message;
    EXPECT_EQ((*store)->Path(), path);
  }
  EXPECT_TRUE(fs::is_regular_file(other.file("P.tiles.sqlite")));
}

// The writers of a project's other files, each given a link in its file's place.
TEST(LinkedFiles, TheListLogAndProjectFileRefuseALink) {
  std::string expected;  // what the link's target holds when the write is refused
  const struct {
    const char* what;
    std::function<void(const std::string&)> write;
  } writers[] = {
      {"list", [](const std::string& p) { WriteTileList(p, TileRange{0, 3, 0, 3}, 2, nullptr); }},
      {"log, first save",
       [](const std::string& p) {
         JobLog log;
         log.Add("一行");
         log.SaveToFile(p);
       }},
      {"log, appended",
       [&expected](const std::string& p) {
         // Saved once as a file of ours; then the name is a link to a file of the same
         // bytes, which an append would take for ours.
         const fs::path target = fs::read_symlink(p);
         fs::remove(p);
         JobLog log;
         log.Add("一行");
         log.SaveToFile(p);
         expected = ReadWholeFile(p);
         WriteWholeFile(target.string(), expected);
         fs::remove(p);
         fs::create_symlink(target, p);
         log.Add("再一行");
         log.SaveToFile(p);
       }},
      {"project file",
       [](const std::string& p) {
         WriteNewProjectFile(p, JobFields{"121", "122", "25", "24", "9", "1", ExtractFilePath(p), "P.vexa"}, 9,
                             TileRange{0, 1, 0, 1}, 1, nullptr, "");
       }},
      {"project positions", [](const std::string& p) { SaveProgress(p, {{3, 4}}); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    TempDir dir, other;
    const std::string theirs = other.file("theirs.txt"), path = dir.file("P_file.txt");
    expected = "[THREADS]\r\nsomeone else's\r\n";
    WriteWholeFile(theirs, expected);
    fs::create_symlink(theirs, path);
    try {
      w.write(path);
      ADD_FAILURE() << "written through the link";
    } catch (const Exception& e) {
      EXPECT_NE(e.Detailed().find(path), std::string::npos) << e.Detailed();
      EXPECT_NE(e.Detailed().find(kLinked), std::string::npos) << e.Detailed();
    }
    EXPECT_EQ(ReadWholeFile(theirs), expected);
    EXPECT_TRUE(IsLink(path));
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(other.path())) ++files;
    EXPECT_EQ(files, 1u) << "nothing made beside what the link points at";
  }
}

}  // namespace
