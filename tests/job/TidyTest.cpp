// The tidy of a project's tile facts: a project made before the database gains one that
// matches its whole tiles, with no request; later tidies keep it in line with the folder.
#include "project/ProjectAtWork.h"
#include "JobTestSupport.h"
#include "TempDir.h"
#include "TileArea.h"
#include "TileServerProcess.h"
#include "WorkerFixture.h"

#include "area/TileCoverage.h"
#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "project/NewJobFiles.h"
#include "upkeep/ProjectFactsScan.h"
#include "project/ProjectShape.h"
#include "platform/FolderLock.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;

// These bounds give an 8 by 8 range of 64 tiles for the triangle to cut through.
constexpr int kZoom = 7;
constexpr int kMinX = 20, kMaxX = 27, kMinY = 40, kMaxY = 47;

// Adding 0.5 to each index gives a tile's middle, so a triangle corner lies inside its corner tile
// and not on a tile edge.
LonLat Centre(int x, int y) {
  return {double(TileXToLongitude(x + 0.5, kZoom)), double(TileYToLatitude(y + 0.5, kZoom))};
}

// Hands the controller whatever shape the test set, so the job covers only the tiles inside it.
class ShapeView : public RecordingView {
public:
  std::shared_ptr<const AreaShape> shape;
  std::shared_ptr<const AreaShape> Shape() const override { return shape; }
};

// Reads the whole store a page of 1000 rows at a time. Each page starts after the last row of the
// page before, and the first starts from INT_MIN, INT_MIN so no place comes before it. An empty
// page ends the walk. A store that fails to open gives an empty map after a failed expectation.
std::map<Place, TileFacts> AllRows(const std::string& path) {
  std::map<Place, TileFacts> rows;
  Result<std::unique_ptr<TileFactsStore>> s = TileFactsStore::Open(path, TileFactsStore::Mode::ReadOnly);
  EXPECT_TRUE(bool(s)) << (s ? "" : s.error().Message);
  if (!s) return rows;
  int ax = INT_MIN, ay = INT_MIN;
  for (;;) {
    const auto page = (*s)->Page(ax, ay, 1000);
    if (page.empty()) return rows;
    for (const auto& r : page) rows[{r.X, r.Y}] = r.Facts;
    ax = page.back().X;
    ay = page.back().Y;
  }
}

// Gives -1 when stat fails, for example on a missing file, so the result never matches a real
// time.
long long ModifiedAt(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_mtime : -1;
}

// Sets both the access and the modification time to the same whole second.
void SetModified(const std::string& path, long long seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Passes no stop flag. On failure it records a test failure and returns a default TidyResult, so
// the caller's checks fail instead of reading an empty Result.
TidyResult TidyOrFail(const std::string& project, std::vector<std::string>* lines = nullptr) {
  const Result<TidyResult> r = TidyProjectFacts(project, nullptr, [&](const std::string& line) {
    if (lines) lines->push_back(line);
  });
  EXPECT_TRUE(bool(r)) << (r ? "" : r.error().Message);
  return r ? *r : TidyResult{};
}

// A project on a triangle, downloaded by a version that kept no facts: its database removed.
struct OldProject {
  // The triangle's corners are the middles of tiles (20,40), (27,40) and (20,47). Every tile of
  // the range is sorted into inside or outside by the same coverage the job uses. The full
  // download runs before the facts database is deleted, so only the tile files are left to tell
  // what was fetched.
  OldProject() {
    s.SV = server.baseUrl();
    const TileArea a = AreaOfTiles(kMinX, kMaxX, kMinY, kMaxY, kZoom);
    view.fields = {a.Left, a.Right, a.Top, a.Bottom, std::to_string(kZoom), "2", save.path(), "Old"};
    AreaShape shape;
    AreaPolygon p;
    p.Outer = {Centre(kMinX, kMinY), Centre(kMaxX, kMinY), Centre(kMinX, kMaxY)};
    shape.Parts = {p};
    view.shape = std::make_shared<const AreaShape>(shape);
    const TileCoverage coverage(*view.shape, kZoom);
    for (int x = kMinX; x <= kMaxX; ++x)
      for (int y = kMinY; y <= kMaxY; ++y)
        (coverage.Contains({kZoom, x, y}) ? inside : outside).insert({x, y});
    JobController c(s, view, 50);
    c.Press();
    EXPECT_TRUE(WaitUntil([&] { return c.state() == JobController::State::Idle; }, 120000));
    fs::remove(Facts());
  }
  std::string Project() const { return save.file("Old.vexa"); }
  std::string Facts() const { return save.file("Old.tiles.sqlite"); }
  std::string Tile(Place p) const { return TileFileName(save.file("Old/"), p.first, p.second); }

  TileServerProcess server;
  TempDir save;
  AppSettings s;
  ShapeView view;
  std::set<Place> inside, outside;
};

TEST(TidyFacts, AnOlderProjectGainsTheFactsOfExactlyItsWholeTiles) {
  OldProject old;
  // These size floors give enough tiles for the seven inside places and the outside place used
  // below.
  ASSERT_GT(old.inside.size(), 20u);
  ASSERT_GT(old.outside.size(), 10u);
  ASSERT_FALSE(FileExists(old.Facts()));
  const size_t requests = old.server.requests().size();
  // One request per inside tile shows the job fetched only the shape's tiles.
  ASSERT_EQ(requests, old.inside.size());

  // What else may lie in a tile folder: a blank picture, a tile cut short, an empty file,
  // tiles outside the shape and outside the range (whole pictures all of them).
  std::vector<Place> in(old.inside.begin(), old.inside.end());
  // The first three inside tiles are made into the three kinds of file that must not get a row.
  const Place blank = in[0], cut = in[1], empty = in[2];
  WriteWholeFile(old.Tile(blank), ReadFileBytes(BlankTilePath()));
  const std::string whole = ReadFileBytes(old.Tile(cut));
  WriteWholeFile(old.Tile(cut), whole.substr(0, whole.size() / 2));
  WriteWholeFile(old.Tile(empty), "");
  const Place out = *old.outside.begin();
  WriteWholeFile(old.Tile(out), whole);
  // This column lies one past the range's east edge, so its file is outside the project even
  // though it is a whole picture.
  WriteWholeFile(old.Tile({kMaxX + 1, kMinY}), whole);
  // An old, fixed time proves that Fetched is taken from the file's modification time.
  SetModified(old.Tile(in[3]), 1500000000);

  std::vector<std::string> lines;
  const TidyResult r = TidyOrFail(old.Project(), &lines);
  // Only whole inside tiles get a row, so blank, cut and empty are subtracted. With 30 inside
  // tiles, 27 rows are expected.
  const long long good = (long long)old.inside.size() - 3;
  EXPECT_EQ(r.Found.Added, good);
  EXPECT_EQ(r.Found.Removed, 0);
  EXPECT_EQ(r.Found.Known, 0);
  EXPECT_FALSE(r.Tally.Stopped);
  const auto rows = AllRows(old.Facts());
  ASSERT_EQ((long long)rows.size(), good);
  for (const Place& p : old.inside) {
    const auto row = rows.find(p);
    if (p == blank || p == cut || p == empty) {
      EXPECT_EQ(row, rows.end()) << p.first << "," << p.second;
      continue;
    }
    ASSERT_NE(row, rows.end()) << p.first << "," << p.second;
    const std::string bytes = ReadFileBytes(old.Tile(p));
    EXPECT_EQ(row->second.Size, (long long)bytes.size());
    EXPECT_EQ(row->second.Hash, ContentHash(bytes));
    EXPECT_EQ(row->second.Fetched, ModifiedAt(old.Tile(p)));
    // No request was made, so no ETag or Last-Modified value exists to record.
    EXPECT_EQ(row->second.ETag, "");
    EXPECT_EQ(row->second.LastModified, 0);
  }
  EXPECT_EQ(rows.at(in[3]).Fetched, 1500000000);
  EXPECT_EQ(old.server.requests().size(), requests) << "the tidy asked the server";
  // The block in the project's log, as it was reported.
  ASSERT_GE(lines.size(), 3u);
  // The first reported line comes before the start line, and the last line comes after the summary
  // line.
  EXPECT_EQ(lines[1], "整理開始...");
  EXPECT_EQ(lines[lines.size() - 2], "整理結束: 新增 " + std::to_string(good) + ", 更新 0, 移除 0, 原有 0");
  const std::string log = ReadFileBytes(old.save.file("Old_log.txt"));
  // The log file keeps the same lines, each ended by CRLF.
  EXPECT_NE(log.find("\r\n整理開始...\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\n" + lines[lines.size() - 2] + "\r\n"), std::string::npos);

  // Again: nothing new.
  const TidyResult again = TidyOrFail(old.Project());
  EXPECT_EQ(again.Found.Added, 0);
  EXPECT_EQ(again.Found.Removed, 0);
  EXPECT_EQ(again.Found.Renewed, 0);
  EXPECT_EQ(again.Found.Known, good);
  EXPECT_EQ(AllRows(old.Facts()), rows);

  // A tile deleted, one made blank, one replaced by other bytes, one put back whole.
  fs::remove(old.Tile(in[3]));
  WriteWholeFile(old.Tile(in[4]), ReadFileBytes(BlankTilePath()));
  const std::string other = ReadFileBytes(old.Tile(in[6]));
  ASSERT_NE(other, ReadFileBytes(old.Tile(in[5])));
  WriteWholeFile(old.Tile(in[5]), other);
  // The renewed row's Fetched must carry this new modification time.
  SetModified(old.Tile(in[5]), std::time(nullptr) + 100);
  WriteWholeFile(old.Tile(empty), whole);
  const TidyResult third = TidyOrFail(old.Project());
  EXPECT_EQ(third.Found.Removed, 2);
  EXPECT_EQ(third.Found.Renewed, 1);
  EXPECT_EQ(third.Found.Added, 1);
  EXPECT_EQ(third.Found.Known, good - 3);
  const auto after = AllRows(old.Facts());
  EXPECT_EQ((long long)after.size(), good - 1);
  EXPECT_FALSE(after.count(in[3]));
  EXPECT_FALSE(after.count(in[4]));
  EXPECT_EQ(after.at(in[5]).Hash, ContentHash(other));
  EXPECT_EQ(after.at(in[5]).Fetched, ModifiedAt(old.Tile(in[5])));
  EXPECT_EQ(after.at(empty).Hash, ContentHash(whole));
}

// Rows are put at three places: one outside the shape, one past the range and one at negative
// indices. All three must go. The outside place is removed even though a whole picture is put in
// its file.
TEST(TidyFacts, FactsOfPlacesOutsideTheProjectAreRemoved) {
  OldProject old;
  const Place out = *old.outside.begin();
  {
    // The database was deleted, so after this write it holds only these three rows. Every inside
    // tile is therefore still Added.
    Result<std::unique_ptr<TileFactsStore>> s = TileFactsStore::Open(old.Facts(), TileFactsStore::Mode::ReadWrite);
    ASSERT_TRUE(bool(s));
    TileFacts f;
    f.Fetched = 5;
    f.Size = 3;
    (*s)->Put({{out.first, out.second, f}, {kMaxX + 5, kMinY, f}, {-3, -3, f}});
  }
  WriteWholeFile(old.Tile(out), ReadFileBytes(old.Tile(*old.inside.begin())));
  const TidyResult r = TidyOrFail(old.Project());
  EXPECT_EQ(r.Found.Removed, 3);
  EXPECT_EQ(r.Found.Added, (long long)old.inside.size());
  EXPECT_EQ(AllRows(old.Facts()).size(), old.inside.size());
}

TEST(TidyFacts, ABusyProjectIsRefusedAndLeftAsItIs) {
  OldProject old;
  // Holding the lock on the tile folder makes the project busy for the tidy.
  FolderLock held;
  ASSERT_EQ(held.TryLock(old.save.file("Old")), FolderLock::Result::Locked);
  const Result<TidyResult> r = TidyProjectFacts(old.Project(), nullptr, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message, kProjectBusy);
  // A refused tidy makes no database.
  EXPECT_FALSE(FileExists(old.Facts()));
  held.Release();
  EXPECT_EQ(TidyOrFail(old.Project()).Found.Added, (long long)old.inside.size());
}

TEST(TidyFacts, ADamagedDatabaseIsMadeAnewFromTheFiles) {
  OldProject old;
  // The file is 3000 copies of one byte, which is not a database.
  WriteWholeFile(old.Facts(), std::string(3000, '\x13'));
  const TidyResult r = TidyOrFail(old.Project());
  EXPECT_EQ(r.Found.Added, (long long)old.inside.size());
  // The damaged file is set aside with its bytes kept, and a new database is built from the tiles.
  EXPECT_EQ(ReadFileBytes(old.Facts() + ".damaged"), std::string(3000, '\x13'));
}

TEST(TidyFacts, TwentyThousandTiles) {
  TempDir save;
  // 200 columns by 100 rows make 20,000 tiles.
  constexpr int minX = 1000, maxX = 1199, minY = 3000, maxY = 3099, zoom = 13;  // 20,000 tiles
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, zoom);
  const JobFields fields{a.Left, a.Right, a.Top, a.Bottom, std::to_string(zoom), "4", save.path(), "Big.vexa"};
  const Result<PreparedJob> prep = PrepareJob(fields);
  ASSERT_TRUE(bool(prep)) << prep.error().Message;
  ASSERT_EQ(prep->TileCount, 20000);
  // The project files are written directly and the folder is filled by hand, so no download or
  // server is involved.
  WriteNewJobFiles(DeriveNames(prep->SavePath, fields.Project), fields, *prep, nullptr);
  fs::create_directories(save.file("Big"));
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y) WriteWholeFile(TileFileName(save.file("Big/"), x, y), WorkerFixture::TileBytes(x, y, zoom));
  const auto start = std::chrono::steady_clock::now();
  const TidyResult r = TidyOrFail(save.file("Big.vexa"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("tidied 20,000 tiles in %.2f s\n", seconds);
  EXPECT_EQ(r.Found.Added, 20000);
  Result<std::unique_ptr<TileFactsStore>> s = TileFactsStore::Open(save.file("Big.tiles.sqlite"), TileFactsStore::Mode::ReadOnly);
  ASSERT_TRUE(bool(s));
  EXPECT_EQ((*s)->Count(), 20000);
  EXPECT_EQ((*s)->Get(1100, 3050)->Hash, ContentHash(WorkerFixture::TileBytes(1100, 3050, zoom)));
  const TidyResult again = TidyOrFail(save.file("Big.vexa"));
  EXPECT_EQ(again.Found.Known, 20000);
  EXPECT_EQ(again.Found.Added, 0);
}

TEST(TidyFacts, AStopEndsItWithWhatWasDoneKept) {
  OldProject old;
  // The flag is already set before the call, so the tidy ends at once. It still succeeds, but adds
  // nothing.
  const std::atomic<bool> stop{true};
  const Result<TidyResult> r = TidyProjectFacts(old.Project(), &stop, {});
  ASSERT_TRUE(bool(r));
  EXPECT_TRUE(r->Tally.Stopped);
  EXPECT_EQ(r->Found.Added, 0);
}

TEST(TidyFacts, NoProjectIsAProblem) {
  TempDir dir;
  // A missing project gives a failed Result, and no database is created beside it.
  EXPECT_FALSE(TidyProjectFacts(dir.file("none.vexa"), nullptr, {}));
  EXPECT_FALSE(FileExists(dir.file("none.tiles.sqlite")));
}

}  // namespace
