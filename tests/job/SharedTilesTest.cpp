// One fetch per tile across the projects of a save folder: a job takes what another project
// of the same source and zoom already holds (a hard link, else a copy), through that
// project's tile facts database, and asks the source for the rest only.
#include "JobTestSupport.h"
#include "SmallFileSystem.h"
#include "TempDir.h"
#include "TileArea.h"
#include "TileServerProcess.h"
#include "WholePictures.h"

#include "facts/TileFactsStore.h"
#include "job/JobController.h"
#include "project/KeptSource.h"
#include "project/NewJobFiles.h"
#include "run/SharedTiles.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace quorvane;

namespace {

using namespace jobtest;
namespace fs = std::filesystem;
using Place = std::pair<int, int>;

constexpr int kZoom = 7;
const std::string kAddress = "http://127.0.0.1:9/kh?n=404&v=20&t=";

JobFields FieldsFor(const TempDir& save, const std::string& name, int minX, int maxX, int minY, int maxY,
                    int zoom = kZoom, int threads = 2) {
  const TileArea a = AreaOfTiles(minX, maxX, minY, maxY, zoom);
  return {a.Left, a.Right, a.Top, a.Bottom, std::to_string(zoom), std::to_string(threads), save.path(), name};
}

// A project file as a new job writes it, keeping address as its source ("" keeps none).
void MakeProject(const TempDir& save, const std::string& name, int zoom, const std::string& address) {
  const JobFields f = FieldsFor(save, name, 20, 23, 40, 42, zoom);
  const Result<PreparedJob> prep = PrepareJob(f);
  ASSERT_TRUE(prep.has_value()) << prep.error().Message;
  KeptSource source;
  source.Address = address;
  WriteNewJobFiles(DeriveNames(prep->SavePath, f.Project), f, *prep, address.empty() ? nullptr : &source);
}

std::string TileBytes(int x, int y) { return TaggedJpeg("tile " + std::to_string(x) + "," + std::to_string(y) + " bytes"); }

// Tiles in the project's folder with their rows in its database, fetched at the given time.
void AddTiles(const TempDir& save, const std::string& base, int zoom, const std::string& address,
              const std::vector<Place>& places, long long fetched) {
  fs::create_directories(save.file(base));
  auto store = TileFactsStore::Open(save.file(base + kFactsSuffix), TileFactsStore::Mode::ReadWrite);
  ASSERT_TRUE(store.has_value()) << store.error().Message;
  (*store)->SetMeta(kFactsZoomKey, std::to_string(zoom));
  (*store)->SetMeta(kFactsSourceKey, address);
  std::vector<TileFactsRow> rows;
  for (const auto& [x, y] : places) {
    const std::string bytes = TileBytes(x, y);
    ASSERT_TRUE(StoreFile(TileFileName(save.file(base + "/"), x, y), bytes, true));
    TileFacts f;
    f.ETag = "\"" + std::to_string(x) + "-" + std::to_string(y) + "\"";
    f.Fetched = fetched;
    f.Size = (long long)bytes.size();
    f.Hash = ContentHash(bytes);
    rows.push_back({x, y, f});
  }
  (*store)->Put(rows);
}

SharedTiles::Scope ScopeOf(const TempDir& save, const std::string& own, int zoom = kZoom,
                           const std::string& address = kAddress, long long maxAge = 30 * 86400) {
  KeptSource source;
  source.Address = address;
  return {save.path(), own, zoom, source, maxAge};
}

long long Now() { return std::time(nullptr); }

std::string Read(const std::string& path) { return ReadFileBytes(path); }

TEST(SharedTiles, DonorsAreTheOtherProjectsOfTheSameSourceAndZoomWithADatabase) {
  TempDir save;
  MakeProject(save, "Own.vexa", kZoom, kAddress);
  AddTiles(save, "Own", kZoom, kAddress, {{20, 40}}, Now());
  MakeProject(save, "Same.vexa", kZoom, kAddress);
  AddTiles(save, "Same", kZoom, kAddress, {{20, 40}}, Now());
  // The address with a password is the same source.
  MakeProject(save, "Login.vexa", kZoom, "http://maps:secret@127.0.0.1:9/kh?n=404&v=20&t=");
  AddTiles(save, "Login", kZoom, kAddress, {{20, 40}}, Now());
  MakeProject(save, "OtherZoom.vexa", kZoom + 1, kAddress);
  AddTiles(save, "OtherZoom", kZoom + 1, kAddress, {{20, 40}}, Now());
  MakeProject(save, "OtherSource.vexa", kZoom, "http://127.0.0.1:10/kh?n=404&v=20&t=");
  AddTiles(save, "OtherSource", kZoom, "http://127.0.0.1:10/kh?n=404&v=20&t=", {{20, 40}}, Now());
  MakeProject(save, "NoDatabase.vexa", kZoom, kAddress);
  MakeProject(save, "NoSource.vexa", kZoom, "");
  AddTiles(save, "NoSource", kZoom, kAddress, {{20, 40}}, Now());
  // A database left by an older project of that name, made for another zoom.
  MakeProject(save, "Stale.vexa", kZoom, kAddress);
  AddTiles(save, "Stale", kZoom + 2, kAddress, {{20, 40}}, Now());
  // A database that is none.
  MakeProject(save, "Damaged.vexa", kZoom, kAddress);
  WriteWholeFile(save.file("Damaged.tiles.sqlite"), std::string(4096, 'x'));

  const auto shared = SharedTiles::Find(ScopeOf(save, "Own.vexa"));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->Donors(), (Lines{"Login.vexa", "Same.vexa"}));

  EXPECT_EQ(SharedTiles::Find(ScopeOf(save, "Own.vexa", kZoom + 3)), nullptr);
  EXPECT_EQ(SharedTiles::Find(ScopeOf(save, "Own.vexa", kZoom, "http://127.0.0.1:11/{z}/{x}/{y}.jpg")), nullptr);
  TempDir empty;
  EXPECT_EQ(SharedTiles::Find(ScopeOf(empty, "Own.vexa")), nullptr);
}

TEST(SharedTiles, MadeWithoutReadingTheFolderAndSearchedOnceByTheFirstGive) {
  TempDir save;
  MakeProject(save, "B.vexa", kZoom, kAddress);
  fs::create_directories(save.file("B"));
  const auto shared = SharedTiles::Make(ScopeOf(save, "B.vexa"));
  ASSERT_NE(shared, nullptr);
  EXPECT_FALSE(shared->Searched());
  // A donor that appears before the first Give is found: nothing was read when it was made.
  MakeProject(save, "A.vexa", kZoom, kAddress);
  AddTiles(save, "A", kZoom, kAddress, {{20, 40}, {21, 40}}, Now());
  ASSERT_TRUE(shared->Give({kZoom, 20, 40}, TileFileName(save.file("B/"), 20, 40)).has_value());
  EXPECT_TRUE(shared->Searched());
  // Searched once: one appearing later is not.
  MakeProject(save, "C.vexa", kZoom, kAddress);
  AddTiles(save, "C", kZoom, kAddress, {{22, 40}}, Now());
  EXPECT_FALSE(shared->Give({kZoom, 22, 40}, TileFileName(save.file("B/"), 22, 40)).has_value());
  EXPECT_EQ(shared->Donors(), (Lines{"A.vexa"}));
}

TEST(SharedTiles, AFreshTileIsLinkedInPlaceWithItsFactsAndTheRestIsLeftToTheSource) {
  TempDir save;
  MakeProject(save, "A.vexa", kZoom, kAddress);
  const long long fetched = Now() - 5 * 86400;
  AddTiles(save, "A", kZoom, kAddress, {{20, 40}, {21, 40}, {22, 40}}, fetched);
  MakeProject(save, "B.vexa", kZoom, kAddress);
  fs::create_directories(save.file("B"));
  const auto shared = SharedTiles::Find(ScopeOf(save, "B.vexa"));
  ASSERT_NE(shared, nullptr);

  const std::string target = TileFileName(save.file("B/"), 20, 40);
  const auto given = shared->Give({kZoom, 20, 40}, target);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->From, "A.vexa");
  EXPECT_EQ(given->Facts.Fetched, fetched) << "the tile's age is the donor's";
  EXPECT_EQ(given->Facts.ETag, "\"20-40\"");
  EXPECT_EQ(given->Facts.Hash, ContentHash(TileBytes(20, 40)));
  EXPECT_EQ(Read(target), TileBytes(20, 40));
  EXPECT_EQ(Inode(target), Inode(TileFileName(save.file("A/"), 20, 40)));

  // A partial file in the target's place is replaced.
  const std::string partial = TileFileName(save.file("B/"), 21, 40);
  WriteWholeFile(partial, "tile 2");
  ASSERT_TRUE(shared->Give({kZoom, 21, 40}, partial).has_value());
  EXPECT_EQ(Read(partial), TileBytes(21, 40));
  // Given again over its own link: still one file, nothing left over.
  ASSERT_TRUE(shared->Give({kZoom, 21, 40}, partial).has_value());
  EXPECT_EQ(Inode(partial), Inode(TileFileName(save.file("A/"), 21, 40)));

  // A tile A does not hold: nothing, nothing written.
  const std::string missing = TileFileName(save.file("B/"), 23, 40);
  EXPECT_FALSE(shared->Give({kZoom, 23, 40}, missing).has_value());
  EXPECT_FALSE(fs::exists(missing));
  // No temporary name is left in the folder.
  EXPECT_TRUE(!fs::exists(save.file("B/.part")) || fs::is_empty(save.file("B/.part")));

  // A's tile replaced afterwards, as every writer of tiles replaces them: B's stays as it was.
  const std::string aTile = TileFileName(save.file("A/"), 20, 40);
  ASSERT_TRUE(StoreFile(aTile, "newer bytes", true));
  EXPECT_EQ(Read(aTile), "newer bytes");
  EXPECT_EQ(Read(target), TileBytes(20, 40));
  EXPECT_NE(Inode(target), Inode(aTile));
}

TEST(SharedTiles, AnOldRowOrAGoneOrChangedFileGivesNothing) {
  const long long day = 86400;
  const struct {
    const char* what;
    long long fetchedDaysAgo;
    long long maxAgeDays;  // 0: any age
    std::function<void(const TempDir&)> spoil;
    bool given;
  } cases[] = {
      {"fresh", 29, 30, [](const TempDir&) {}, true},
      {"older than the limit", 31, 30, [](const TempDir&) {}, false},
      {"any age allowed", 4000, 0, [](const TempDir&) {}, true},
      {"file deleted", 1, 30, [](const TempDir& s) { fs::remove(TileFileName(s.file("A/"), 20, 40)); }, false},
      {"file cut short", 1, 30, [](const TempDir& s) { WriteWholeFile(TileFileName(s.file("A/"), 20, 40), "tile"); }, false},
      {"a folder in its place", 1, 30,
       [](const TempDir& s) {
         fs::remove(TileFileName(s.file("A/"), 20, 40));
         fs::create_directories(TileFileName(s.file("A/"), 20, 40));
       },
       false},
      // A link joins the name itself: a symbolic link would give B a link to a link.
      {"a symbolic link in its place", 1, 30,
       [](const TempDir& s) {
         const std::string tile = TileFileName(s.file("A/"), 20, 40);
         fs::rename(tile, s.file("elsewhere.jpg"));
         fs::create_symlink(s.file("elsewhere.jpg"), tile);
       },
       false},
      // Written after its row: the same size is not the same tile.
      {"bytes changed in place, same size", 1, 30,
       [](const TempDir& s) {
         WriteWholeFile(TileFileName(s.file("A/"), 20, 40), std::string(TileBytes(20, 40).size(), 'z'));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir save;
    MakeProject(save, "A.vexa", kZoom, kAddress);
    AddTiles(save, "A", kZoom, kAddress, {{20, 40}}, Now() - c.fetchedDaysAgo * day);
    MakeProject(save, "B.vexa", kZoom, kAddress);
    fs::create_directories(save.file("B"));
    // Found before the spoiling: a job's donors change under it.
    auto shared = SharedTiles::Find(ScopeOf(save, "B.vexa", kZoom, kAddress, c.maxAgeDays * day));
    ASSERT_NE(shared, nullptr);
    c.spoil(save);
    const std::string target = TileFileName(save.file("B/"), 20, 40);
    std::optional<TileDonor::Given> given;
    EXPECT_NO_THROW(given = shared->Give({kZoom, 20, 40}, target));
    EXPECT_EQ(given.has_value(), c.given);
    EXPECT_EQ(fs::exists(target), c.given);
    if (c.given) {
      EXPECT_EQ(Read(target), TileBytes(20, 40));
    }
  }
}

// A donor's file is taken only as the whole picture its row describes: a file that is no
// picture (a hard link to any file of the machine), a picture cut short, or other bytes than
// the row's is left to the source, whatever the row's size and time say.
TEST(SharedTiles, OnlyAWholePictureOfItsRowsBytesIsTaken) {
  const long long hour = 3600, years = 50LL * 365 * 86400;
  const std::string picture = TileBytes(20, 40);
  const std::string script = "#!/bin/sh\necho someone else's file\n";
  const struct {
    const char* what;
    std::string file;      // what the donor's folder holds at the tile's name
    std::string row;       // the bytes the row's size and hash are of
    bool hashed;           // the row has a hash
    long long fetched;     // the row's time, from now
    bool linkedFromAfar;   // the file a hard link to a file outside the donor's folder
    bool given;
  } cases[] = {
      {"the row's picture", picture, picture, true, -hour, false, true},
      {"the row's picture, a row without a hash", picture, picture, false, -hour, false, true},
      {"no picture, the row of its bytes", script, script, true, -hour, false, false},
      {"a hard link to a file of the machine, a row without a hash from the far future", script, script, false, years,
       true, false},
      {"a hard link to a picture elsewhere, a row without a hash", picture, picture, false, -hour, true, true},
      {"the row's picture, the row from the far future", picture, picture, true, years, false, false},
      {"a picture cut short, the row of its bytes", picture.substr(0, 100), picture.substr(0, 100), true, -hour, false,
       false},
      {"another picture of the row's size, its file older than the row", TaggedJpeg("tile 20,40 bytez"), picture, true,
       -hour, false, false},
      {"an empty file, a row without a hash", "", "", false, -hour, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir save;
    MakeProject(save, "A.vexa", kZoom, kAddress);
    fs::create_directories(save.file("A"));
    const std::string tile = TileFileName(save.file("A/"), 20, 40);
    if (c.linkedFromAfar) {
      WriteWholeFile(save.file("elsewhere"), c.file);
      fs::create_hard_link(save.file("elsewhere"), tile);
    } else {
      WriteWholeFile(tile, c.file);
    }
    // The file no newer than its row: only its bytes can tell it from the row's.
    const long long fetched = Now() + c.fetched;
    const timespec times[2] = {{fetched - 60, 0}, {fetched - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tile.c_str(), times, 0), 0);
    {
      auto store = TileFactsStore::Open(save.file("A" + std::string(kFactsSuffix)), TileFactsStore::Mode::ReadWrite);
      ASSERT_TRUE(store.has_value());
      (*store)->SetMeta(kFactsZoomKey, std::to_string(kZoom));
      (*store)->SetMeta(kFactsSourceKey, kAddress);
      TileFacts f;
      f.Fetched = fetched;
      f.Size = (long long)c.row.size();
      if (c.hashed) f.Hash = ContentHash(c.row);
      (*store)->Put({{20, 40, f}});
    }
    MakeProject(save, "B.vexa", kZoom, kAddress);
    fs::create_directories(save.file("B"));
    const auto shared = SharedTiles::Find(ScopeOf(save, "B.vexa"));
    ASSERT_NE(shared, nullptr);
    const std::string target = TileFileName(save.file("B/"), 20, 40);
    const auto given = shared->Give({kZoom, 20, 40}, target);
    EXPECT_EQ(given.has_value(), c.given);
    EXPECT_EQ(fs::exists(target), c.given);
    if (given) {
      EXPECT_EQ(Read(target), c.file);
      EXPECT_EQ(given->Facts.Hash, ContentHash(c.file)) << "a row without a hash is given the checked bytes' hash";
    }
  }
}

TEST(SharedTiles, AnotherProjectIsAskedWhenTheFirstDoesNotHaveIt) {
  TempDir save;
  MakeProject(save, "A.vexa", kZoom, kAddress);
  AddTiles(save, "A", kZoom, kAddress, {{20, 40}}, Now() - 90 * 86400);  // too old
  MakeProject(save, "C.vexa", kZoom, kAddress);
  AddTiles(save, "C", kZoom, kAddress, {{20, 40}}, Now());
  MakeProject(save, "B.vexa", kZoom, kAddress);
  fs::create_directories(save.file("B"));
  const auto shared = SharedTiles::Find(ScopeOf(save, "B.vexa"));
  ASSERT_NE(shared, nullptr);
  const std::string target = TileFileName(save.file("B/"), 20, 40);
  const auto given = shared->Give({kZoom, 20, 40}, target);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->From, "C.vexa");
  EXPECT_EQ(Inode(target), Inode(TileFileName(save.file("C/"), 20, 40)));
}

TEST(SharedTiles, WhereNoLinkCanBeMadeTheTileIsCopied) {
  TempDir save;
  MakeProject(save, "A.vexa", kZoom, kAddress);
  AddTiles(save, "A", kZoom, kAddress, {{20, 40}, {21, 40}}, Now());
  MakeProject(save, "B.vexa", kZoom, kAddress);
  fs::create_directories(save.file("B"));
  const auto shared = SharedTiles::Find(ScopeOf(save, "B.vexa"));
  ASSERT_NE(shared, nullptr);
  shared->RefuseLinks(true);
  const std::string target = TileFileName(save.file("B/"), 20, 40);
  const auto given = shared->Give({kZoom, 20, 40}, target);
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(Read(target), TileBytes(20, 40));
  EXPECT_NE(Inode(target), Inode(TileFileName(save.file("A/"), 20, 40)));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  // The copy keeps the donor file's time, never newer than the facts it is given with.
  const long long when = Now() - 3600;
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, TileFileName(save.file("A/"), 20, 40).c_str(), times, 0), 0);
  ASSERT_TRUE(shared->Give({kZoom, 20, 40}, target).has_value());
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ((long long)st.st_mtime, when);
  // A copy is checked against the row's hash: bytes changed in place (same size) are not copied.
  WriteWholeFile(TileFileName(save.file("A/"), 21, 40), std::string(TileBytes(21, 40).size(), 'z'));
  EXPECT_FALSE(shared->Give({kZoom, 21, 40}, TileFileName(save.file("B/"), 21, 40)).has_value());
}

// The donor's tiles on another file system (its tile folder a link to a tmpfs): no hard
// link can join them, so the tile is copied.
TEST(SharedTiles, ADonorOnAnotherFileSystemGivesACopy) {
  SmallFileSystem other(1024);
  if (!other.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  TempDir save;
  MakeProject(save, "A.vexa", kZoom, kAddress);
  fs::create_directories(other.file("A"));
  fs::create_directory_symlink(other.file("A"), save.file("A"));
  AddTiles(save, "A", kZoom, kAddress, {{20, 40}}, Now());
  MakeProject(save, "B.vexa", kZoom, kAddress);
  fs::create_directories(save.file("B"));
  const auto shared = SharedTiles::Find(ScopeOf(save, "B.vexa"));
  ASSERT_NE(shared, nullptr);
  const std::string target = TileFileName(save.file("B/"), 20, 40);
  ASSERT_TRUE(shared->Give({kZoom, 20, 40}, target).has_value());
  EXPECT_EQ(Read(target), TileBytes(20, 40));
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_TRUE(!fs::exists(save.file("B/.part")) || fs::is_empty(save.file("B/.part")));
}

TEST(SharedTiles, ManyWorkersAtOnce) {
  TempDir save;
  MakeProject(save, "A.vexa", kZoom, kAddress);
  std::vector<Place> places;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 8; ++y) places.push_back({x, y});
  AddTiles(save, "A", kZoom, kAddress, places, Now());
  MakeProject(save, "B.vexa", kZoom, kAddress);
  fs::create_directories(save.file("B"));
  const auto shared = SharedTiles::Find(ScopeOf(save, "B.vexa"));
  ASSERT_NE(shared, nullptr);
  std::atomic<int> given{0};
  std::vector<std::thread> workers;
  for (int k = 0; k < 64; ++k)
    workers.emplace_back([&, k] {
      for (size_t i = size_t(k); i < places.size(); i += 64)
        given += shared->Give({kZoom, places[i].first, places[i].second},
                              TileFileName(save.file("B/"), places[i].first, places[i].second))
                     .has_value();
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(given.load(), int(places.size()));
  // One connection to the donor's database however many workers asked at once.
  int open = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) == fs::canonical(save.file("A.tiles.sqlite"))) ++open;
  }
  EXPECT_EQ(open, 1);
  for (const auto& [x, y] : places) EXPECT_EQ(Inode(TileFileName(save.file("B/"), x, y)), Inode(TileFileName(save.file("A/"), x, y)));
}

}  // namespace
