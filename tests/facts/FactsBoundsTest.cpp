// Numbers and validators a tile database or an answer gives are taken only within their
// bounds: the rest are as unknown, never sent to a server; a full disk is said as such.
#include "SmallFileSystem.h"
#include "TempDir.h"

#include "facts/TileFactsStore.h"
#include "platform/Errors.h"
#include "platform/HttpDate.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sqlite3.h>

using namespace quorvane;

namespace {

TEST(HttpDateBounds, DatesOutsideYearsOf1970To9999AreNoDates) {
  const struct {
    long long t;
    std::string written;  // "" when none is
  } cases[] = {
      {1, "Thu, 01 Jan 1970 00:00:01 GMT"},
      {kLastHttpDate, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {kLastHttpDate + 1, ""},
      {1LL << 62, ""},
      {0, ""},
      {-86400, ""},
      {LLONG_MIN, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(HttpDateInRange(c.t), !c.written.empty());
    EXPECT_EQ(HttpDate(std::time_t(c.t)), c.written);
    EXPECT_EQ(ValidatorsOf(TileFacts{"", c.t, 1, 1, ""}).LastModified, c.written);
    if (!c.written.empty()) {
      EXPECT_EQ(ParseHttpDate(c.written), c.t);
    }
  }
  // Read from a header: a year past 9999 is none.
  EXPECT_EQ(ParseHttpDate("Tue, 01 Jan 10000 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseHttpDate("Tue, 00 Jan 109626219 00:00:00 GMT"), 0);
}

TEST(ETagBounds, AnETagOverAKilobyteIsDroppedWhereverItIsRead) {
  const std::string longest(kMaxETagBytes, 'e'), over(kMaxETagBytes + 1, 'e'), huge(1 << 20, 'e');
  const struct {
    const std::string* etag;
    bool kept;
  } cases[] = {{&longest, true}, {&over, false}, {&huge, false}};
  TempDir dir;
  const std::string path = dir.file("t.tiles.sqlite");
  Result<std::unique_ptr<TileFactsStore>> opened = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite);
  ASSERT_TRUE(opened) << opened.error().Message;
  TileFactsStore& store = **opened;
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.etag->size());
    const std::string want = c.kept ? *c.etag : std::string();
    // From an answer.
    const TileFacts answered = FactsOf({*c.etag, ""}, "tile", 1000);
    EXPECT_EQ(answered.ETag, want);
    // Sent back.
    EXPECT_EQ(ValidatorsOf(TileFacts{*c.etag, 0, 1000, 4, ""}).ETag, want);
    // From the database, whoever wrote it there.
    store.Put({{x, 0, TileFacts{*c.etag, 0, 1000, 4, ""}}});
    const std::optional<TileFacts> read = store.Get(x, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ETag, want);
    ++x;
  }
}

TEST(FactsBounds, ARowsDatesAndSizeOutOfRangeAreReadAsUnknown) {
  const long long now = (long long)std::time(nullptr);
  const struct {
    long long lastModified, fetched, size;
    long long wantModified, wantFetched, wantSize;
  } cases[] = {
      {784111777, now - 10, 12345, 784111777, now - 10, 12345},
      {1LL << 62, now - 10, 12345, 0, now - 10, 12345},
      {-5, now - 10, 12345, 0, now - 10, 12345},
      {784111777, 1LL << 62, 12345, 784111777, 0, 12345},
      {784111777, now + 365 * 86400, 12345, 784111777, 0, 12345},  // a fetch to come
      {784111777, now - 10, -1, 784111777, now - 10, -1},
      {784111777, now - 10, 1LL << 40, 784111777, now - 10, -1},
      {784111777, now - 10, 0, 784111777, now - 10, 0},
  };
  TempDir dir;
  const std::string path = dir.file("t.tiles.sqlite");
  {
    Result<std::unique_ptr<TileFactsStore>> made = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite);
    ASSERT_TRUE(made) << made.error().Message;
  }
  // Written as another program would, past any check of ours.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  int x = 0;
  for (const auto& c : cases) {
    const std::string sql = "INSERT INTO tiles VALUES(" + std::to_string(x++) + ", 0, NULL, " +
                            std::to_string(c.lastModified) + ", " + std::to_string(c.fetched) + ", " +
                            std::to_string(c.size) + ", NULL)";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  Result<std::unique_ptr<TileFactsStore>> opened = TileFactsStore::Open(path, TileFactsStore::Mode::ReadOnly);
  ASSERT_TRUE(opened) << opened.error().Message;
  const std::vector<TileFactsRow> rows = (*opened)->Page(-1, -1, 100);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Facts.LastModified, cases[i].wantModified);
    EXPECT_EQ(rows[i].Facts.Fetched, cases[i].wantFetched);
    EXPECT_EQ(rows[i].Facts.Size, cases[i].wantSize);
    EXPECT_EQ(ValidatorsOf(rows[i].Facts).LastModified,
              cases[i].wantModified ? HttpDate(std::time_t(cases[i].wantModified)) : "");
  }
}

TEST(FactsBounds, AFullDiskIsSaidAsSuch) {
  SmallFileSystem fs;
  if (!fs.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  const std::string path = fs.file("P.tiles.sqlite");
  Result<std::unique_ptr<TileFactsStore>> opened = TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite);
  ASSERT_TRUE(opened) << opened.error().Message;
  fs.Fill();
  std::vector<TileFactsRow> rows;
  for (int i = 0; i < 20000; ++i) rows.push_back({i, i, TileFacts{"\"" + std::to_string(i) + "\"", 0, 1000, 4, "0123456789abcdef"}});
  try {
    (*opened)->Put(rows);
    ADD_FAILURE() << "the write did not fail";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("磁碟空間不足"), std::string::npos) << e.Message();
  }
  opened->reset();
  const Result<std::unique_ptr<TileFactsStore>> another =
      TileFactsStore::Open(fs.file("Q.tiles.sqlite"), TileFactsStore::Mode::ReadWrite);
  ASSERT_FALSE(another);
  EXPECT_NE(another.error().Message.find("磁碟空間不足"), std::string::npos) << another.error().Message;
}

// A file's tag gives validators only for the place and source that sent them, and only
// within the bounds a row is read with: a copied file or a forged tag gives none.
TEST(TileFileTag, ValidatorsAreTakenOnlyForTheirOwnPlaceAndSourceAndInRange) {
  const std::string address = "http://tiles.example/{z}/{x}/{y}.png";
  const TileTagPlace here{9, 100, 200, address};
  const std::string bytes = "the tile's bytes";
  const long long date = 1700000000;
  const struct {
    const char* what;
    TileTagPlace read;
    long long lastModified;
    std::string etag;
    std::string fileBytes;
    bool taken;
  } cases[] = {
      {"its own tag", here, date, "\"v1\"", bytes, true},
      {"read with the address's credentials", {9, 100, 200, "http://me:secret@tiles.example/{z}/{x}/{y}.png"}, date, "\"v1\"", bytes, true},
      {"a date alone", here, date, "", bytes, true},
      {"another column", {9, 101, 200, address}, date, "\"v1\"", bytes, false},
      {"another row", {9, 100, 201, address}, date, "\"v1\"", bytes, false},
      {"another zoom", {10, 100, 200, address}, date, "\"v1\"", bytes, false},
      {"another source", {9, 100, 200, "http://other.example/{z}/{x}/{y}.png"}, date, "\"v1\"", bytes, false},
      {"other bytes", here, date, "\"v1\"", "other bytes", false},
      {"a date past 9999", here, kLastHttpDate + 1, "\"v1\"", bytes, false},
      {"a date of 2^62", here, 1LL << 62, "\"v1\"", bytes, false},
      {"a date before 1970", here, -86400, "\"v1\"", bytes, false},
      {"an ETag over the bound", here, date, std::string(kMaxETagBytes + 1, 'e'), bytes, false},
      {"an ETag at the bound", here, date, std::string(kMaxETagBytes, 'e'), bytes, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("100-200.png");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.fileBytes;
    const TileFacts stored = FactsOf({}, bytes, 1000);
    TileFacts tagged = stored;
    tagged.LastModified = c.lastModified;
    tagged.ETag = c.etag;
    TagTileFile(path, tagged, here);
    TileFacts read = FactsOf({}, c.fileBytes, 1000);
    const TileFacts before = read;
    ASSERT_EQ(TakeTileFileTag(path, c.read, read), c.taken);
    if (c.taken) {
      EXPECT_EQ(read.ETag, c.etag);
      EXPECT_EQ(read.LastModified, c.lastModified);
    } else {
      EXPECT_EQ(read, before);
    }
  }
}

}  // namespace
