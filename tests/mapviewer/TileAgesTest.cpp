#include "FrameBuilder.h"
#include "ProjectAges.h"
#include "ProjectState.h"
#include "TempDir.h"
#include "TilePalette.h"
#include "TileProviders.h"
#include "facts/TileFactsStore.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>

using namespace quorvane;

namespace {

constexpr long long kDay = 24 * 60 * 60;
// A fixed moment in the past: facts fetched later than tomorrow are not believed.
constexpr long long kNow = 1'700'000'000;

void SetFileTime(const std::string& path, long long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TileFactsRow Row(int x, int y, long long fetched, std::string etag, long long size) {
  return {x, y, {std::move(etag), 0, fetched, size, std::string(16, 'h')}};
}

void PutFacts(const std::string& path, const std::vector<TileFactsRow>& rows) {
  auto store = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite);
  ASSERT_TRUE(store) << store.error().Message;
  (*store)->Put(rows);
}

TEST(ViewerTileAges, FourClassesByHowLongAgoTheServerVouched) {
  const struct {
    const char* what;
    long long fetched;
    std::optional<TileAge> age;
  } cases[] = {
      {"never known", 0, std::nullopt},
      {"just now", kNow, TileAge::Week},
      {"ahead of this clock", kNow + kDay, TileAge::Week},
      {"a week to the second", kNow - 7 * kDay, TileAge::Week},
      {"a week and a second", kNow - 7 * kDay - 1, TileAge::Month},
      {"thirty days", kNow - 30 * kDay, TileAge::Month},
      {"thirty days and a second", kNow - 30 * kDay - 1, TileAge::Year},
      {"a year", kNow - 365 * kDay, TileAge::Year},
      {"a year and a second", kNow - 365 * kDay - 1, TileAge::Older},
      {"ten years", kNow - 3650 * kDay, TileAge::Older},
  };
  for (const auto& c : cases) EXPECT_EQ(AgeOf(c.fetched, kNow), c.age) << c.what;

  // Four names and four colours, no two alike.
  std::set<std::string> names;
  std::set<QRgb> colours;
  for (const TileAge a : kTileAges) {
    names.insert(AgeName(a));
    colours.insert(AgeColour(a).rgb());
    EXPECT_EQ(AgeTint(a).rgb(), AgeColour(a).rgb());
    EXPECT_LT(AgeTint(a).alpha(), 255);  // the picture shows through
    EXPECT_GT(AgeTint(a).alpha(), 0);
  }
  EXPECT_EQ(names, (std::set<std::string>{"一週內", "一個月內", "一年內", "更早"}));
  EXPECT_EQ(colours.size(), 4u);
}

// A tile folder with files 10_20 (facts and file), 11_20 (file only), 12_20 (facts, file
// gone) and 13_20 (facts, outside the range read).
struct AgesFolder {
  AgesFolder() {
    std::filesystem::create_directories(folder);
    WriteWholeFile(TileFileName(folder, 10, 20), "tile ten");
    WriteWholeFile(TileFileName(folder, 11, 20), "eleven's bytes");
    SetFileTime(TileFileName(folder, 11, 20), kNow - 100 * kDay);
    WriteWholeFile(TileFileName(folder, 13, 20), "thirteen");
  }
  void WriteFacts() {
    PutFacts(facts, {Row(10, 20, kNow - 10 * kDay, "\"ten\"", 1234), Row(12, 20, kNow, "\"gone\"", 9),
                     Row(13, 20, kNow, "\"far\"", 8)});
  }
  TempDir dir;
  const std::string folder = dir.file("P/");
  const std::string facts = dir.file("P.tiles.sqlite");
  const TileRange range{10, 12, 19, 20};
};

TEST(ViewerTileAges, ReadsTheDatabaseAndFilesForTilesWithoutFacts) {
  AgesFolder p;
  p.WriteFacts();
  const AgeSnapshot s = ReadAges(p.facts, p.folder, p.range);
  EXPECT_EQ(s.Problem, "");
  EXPECT_EQ(s.Range.MinX, 10);
  EXPECT_EQ(s.Range.MaxY, 20);
  ASSERT_TRUE(s.Find(10, 20));
  EXPECT_EQ(*s.Find(10, 20), (KnownAge{kNow - 10 * kDay, 1234, "\"ten\"", false}));
  ASSERT_TRUE(s.Find(11, 20));
  EXPECT_EQ(*s.Find(11, 20), (KnownAge{kNow - 100 * kDay, 14, "", true}));
  ASSERT_TRUE(s.Find(12, 20));  // the facts say so; whether the file is there is the states' word
  EXPECT_EQ(s.Find(12, 20)->ETag, "\"gone\"");
  EXPECT_FALSE(s.Find(13, 20));  // outside the range read
  EXPECT_FALSE(s.Find(10, 19));  // neither facts nor file
  EXPECT_EQ(s.Tiles.size(), 3u);
  EXPECT_TRUE(s.Covers({10, 11, 19, 20}));
  EXPECT_FALSE(s.Covers({10, 13, 19, 20}));
}

TEST(ViewerTileAges, WithoutADatabaseEveryTileIsKnownByItsFileAndNoneIsMade) {
  AgesFolder p;
  const AgeSnapshot s = ReadAges(p.facts, p.folder, p.range);
  EXPECT_EQ(s.Problem, "");
  ASSERT_TRUE(s.Find(10, 20));
  EXPECT_TRUE(s.Find(10, 20)->FromFile);
  EXPECT_EQ(s.Find(10, 20)->Size, 8);
  EXPECT_EQ(*s.Find(11, 20), (KnownAge{kNow - 100 * kDay, 14, "", true}));
  EXPECT_EQ(s.Tiles.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(p.facts));
}

TEST(ViewerTileAges, ADamagedDatabaseIsSaidAndLeftAsItIsAndTheFilesTell) {
  AgesFolder p;
  const std::string garbage(4096, 'x');
  WriteWholeFile(p.facts, garbage);
  const AgeSnapshot s = ReadAges(p.facts, p.folder, p.range);
  EXPECT_NE(s.Problem.find(p.facts), std::string::npos) << s.Problem;
  ASSERT_TRUE(s.Find(10, 20));
  EXPECT_TRUE(s.Find(10, 20)->FromFile);
  EXPECT_EQ(*s.Find(11, 20), (KnownAge{kNow - 100 * kDay, 14, "", true}));
  EXPECT_EQ(ReadWholeFile(p.facts), garbage);
}

TEST(ViewerProjectAges, ReadsOffTheWindowsThreadKeepsWhatCoversTheViewAndFollowsTheFile) {
  AgesFolder p;
  p.WriteFacts();
  ProjectAges ages(p.facts, p.folder, {0, 100, 0, 100});
  int told = 0;
  ages.onRead = [&] { ++told; };
  EXPECT_FALSE(ages.Current());
  ages.Want({10, 11, 20, 20});
  EXPECT_TRUE(ages.Reading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return told == 1 && !ages.Reading(); }, 10000));
  ASSERT_TRUE(ages.Current());
  EXPECT_EQ(ages.Current()->Find(10, 20)->Fetched, kNow - 10 * kDay);
  // The read takes a margin around the view, within the project's range.
  EXPECT_TRUE(ages.Current()->Covers({9, 12, 19, 21}));
  EXPECT_EQ(ages.Current()->Range.MinX, 8);
  EXPECT_EQ(ages.Reads(), 1);

  // A view within what was read reads nothing; one beyond it reads again.
  ages.Want({11, 12, 20, 20});
  EXPECT_FALSE(ages.Reading());
  ages.FollowFile();  // nothing changed
  EXPECT_FALSE(ages.Reading());
  EXPECT_EQ(ages.Reads(), 1);
  ages.Want({40, 41, 20, 20});
  EXPECT_TRUE(ages.Reading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return told == 2 && !ages.Reading(); }, 10000));
  EXPECT_TRUE(ages.Current()->Covers({40, 41, 20, 20}));
  EXPECT_FALSE(ages.Current()->Find(10, 20));

  // The database written (a refresh vouched for 10_20 again) is read again.
  ages.Want({10, 11, 20, 20});
  ASSERT_TRUE(QTest::qWaitFor([&] { return told == 3 && !ages.Reading(); }, 10000));
  PutFacts(p.facts, {Row(10, 20, kNow, "\"ten2\"", 1300)});
  ages.FollowFile();
  EXPECT_TRUE(ages.Reading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return told == 4 && !ages.Reading(); }, 10000));
  EXPECT_EQ(*ages.Current()->Find(10, 20), (KnownAge{kNow, 1300, "\"ten2\"", false}));
  EXPECT_EQ(ages.Reads(), 4);
}

TEST(ViewerProjectAges, GoesAtOnceWithAReadUnderWay) {
  // A large range of files: the object goes while its read is still looking at them.
  AgesFolder p;
  auto ages = std::make_unique<ProjectAges>(p.facts, p.folder, TileRange{0, 3000, 0, 3000});
  bool told = false;
  ages->onRead = [&] { told = true; };
  ages->Want({0, 2000, 0, 2000});
  ASSERT_TRUE(ages->Reading());
  // Millions of files to look at, which would take many seconds.
  const auto start = std::chrono::steady_clock::now();
  ages.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  QTest::qWait(50);
  EXPECT_FALSE(told);
}

TEST(ViewerFrameBuilder, AgesTintOnlyStoredTilesOfTheProjectByTheirClass) {
  AgesFolder p;
  p.WriteFacts();
  const TileRange range{10, 12, 20, 20};
  ProjectState state(p.folder, range, "");
  state.StartScan();
  state.WaitForScan();
  ProjectTiles project;
  project.Source = 7;
  project.Zoom = 5;
  project.Range = range;
  project.Folder = p.folder;
  project.State = &state;
  ViewGeometry v;
  v.SetSize({1024, 512});
  v.CenterOn(11.5 / 32, (32 - 20 - 0.5) / 32, 5);
  TileCache cache(size_t(16) << 20);
  const AgeSnapshot ages = ReadAges(p.facts, p.folder, range);
  const ShownTiles shown = TilesShown(v, &project);

  FrameOverlays overlays;
  EXPECT_TRUE(FrameBuilder(v, cache).Build(shown, &project, overlays).AgeMarks.empty());
  overlays.Ages = &ages;
  overlays.Now = kNow;
  const SceneFrame f = FrameBuilder(v, cache).Build(shown, &project, overlays);
  // 10_20 by its facts, 11_20 by its file; 12_20's file is gone.
  ASSERT_EQ(f.AgeMarks.size(), 2u);
  EXPECT_EQ(f.AgeMarks[0].Target, v.TileRect({5, 10, 20}));
  EXPECT_EQ(f.AgeMarks[0].Age, TileAge::Month);
  EXPECT_EQ(f.AgeMarks[1].Target, v.TileRect({5, 11, 20}));
  EXPECT_EQ(f.AgeMarks[1].Age, TileAge::Year);

  // Zoomed out, the project's tiles are still tinted one by one where they are drawn.
  v.CenterOn(11.5 / 32, (32 - 20 - 0.5) / 32, 3);
  const SceneFrame out = FrameBuilder(v, cache).Build(TilesShown(v, &project), &project, overlays);
  ASSERT_EQ(out.AgeMarks.size(), 2u);
  EXPECT_EQ(out.AgeMarks[1].Target, v.TileRect({5, 11, 20}));
  EXPECT_EQ(out.AgeMarks[1].Target.width(), 64);
}

}  // namespace
