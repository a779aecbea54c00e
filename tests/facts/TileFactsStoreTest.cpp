#include "TempDir.h"

#include "facts/TileFactsStore.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <random>
#include <thread>

using namespace quorvane;

namespace {

using Store = std::unique_ptr<TileFactsStore>;

Store OpenOrFail(const std::string& path, TileFactsStore::Mode mode = TileFactsStore::Mode::ReadWrite) {
  Result<Store> s = TileFactsStore::Open(path, mode);
  EXPECT_TRUE(bool(s)) << (s ? "" : s.error().Message);
  return s ? std::move(*s) : nullptr;
}

TileFacts Facts(std::string etag, long long lastModified, long long fetched, const std::string& bytes) {
  TileFacts f;
  f.ETag = std::move(etag);
  f.LastModified = lastModified;
  f.Fetched = fetched;
  f.Size = (long long)bytes.size();
  f.Hash = bytes.empty() ? std::string() : ContentHash(bytes);
  return f;
}

TEST(TileFacts, HashIsTheFirst128BitsOfSha256) {
  // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223 b00361a396177a9cb410ff61f20015ad
  const std::string h = ContentHash("abc");
  ASSERT_EQ(h.size(), 16u);
  const unsigned char want[16] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                  0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23};
  EXPECT_EQ(h, std::string(reinterpret_cast<const char*>(want), 16));
  EXPECT_NE(ContentHash("abd"), h);
  // Many blocks: SHA-256 of a million "a" = cdc76e5c9914fb9281a1c7e284d73e67 f1809a48...
  const unsigned char million[16] = {0xcd, 0xc7, 0x6e, 0x5c, 0x99, 0x14, 0xfb, 0x92,
                                     0x81, 0xa1, 0xc7, 0xe2, 0x84, 0xd7, 0x3e, 0x67};
  EXPECT_EQ(ContentHash(std::string(1000000, 'a')), std::string(reinterpret_cast<const char*>(million), 16));
}

TEST(TileFacts, HashOfATileMatchesQtsSha256) {
  // Databases written before hold Qt's digests: a tile's bytes of every length around the
  // 64-byte blocks and a picture's size hash the same.
  for (size_t n : {size_t(0), size_t(55), size_t(56), size_t(64), size_t(1699), size_t(40000)}) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + 7) % 251);
    const QByteArray qt = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
    EXPECT_EQ(ContentHash(bytes), std::string(qt.constData(), 16)) << n;
  }
}

TEST(TileFacts, ValidatorsGoBackAsTheServerGaveThem) {
  const TileFacts f = FactsOf({"\"5f-1a\"", "Sun, 06 Nov 1994 08:49:37 GMT"}, "tile", 1000);
  EXPECT_EQ(f.ETag, "\"5f-1a\"");
  EXPECT_EQ(f.LastModified, 784111777);
  EXPECT_EQ(f.Fetched, 1000);
  EXPECT_EQ(f.Size, 4);
  EXPECT_EQ(ValidatorsOf(f), (HttpValidators{"\"5f-1a\"", "Sun, 06 Nov 1994 08:49:37 GMT"}));
  // Without a Last-Modified none is asked with.
  EXPECT_EQ(ValidatorsOf(FactsOf({"", ""}, "tile", 1000)), HttpValidators{});
}

TEST(TileFactsStore, RowsComeBackAsTheyWentIn) {
  TempDir dir;
  const std::vector<TileFactsRow> rows = {
      {0, 0, Facts("\"abc\"", 1700000000, 1700000100, "bytes one")},
      {5, 7, Facts("", 1700000000, 1700000200, "two")},                 // no ETag
      {5, 8, Facts("W/\"weak\"", 0, 1700000300, "three")},              // no Last-Modified
      {1 << 30, (1 << 30) + 1, Facts("", 0, 1, "")},                    // nothing but a time
      {-1, 2, Facts("\"x\"", 1, 2, std::string("\0\xff", 2))},          // a hash with NUL bytes
  };
  {
    Store s = OpenOrFail(dir.file("a.tiles.sqlite"));
    ASSERT_TRUE(s);
    s->Put(rows);
    EXPECT_EQ(s->Count(), 5);
  }
  Store s = OpenOrFail(dir.file("a.tiles.sqlite"), TileFactsStore::Mode::ReadOnly);
  ASSERT_TRUE(s);
  for (const TileFactsRow& r : rows) {
    const std::optional<TileFacts> got = s->Get(r.X, r.Y);
    ASSERT_TRUE(got) << r.X << "," << r.Y;
    EXPECT_EQ(*got, r.Facts) << r.X << "," << r.Y;
  }
  EXPECT_FALSE(s->Get(5, 9));
  EXPECT_FALSE(s->Get(7, 5));
}

TEST(TileFactsStore, PutReplacesAndRemoveForgets) {
  TempDir dir;
  Store s = OpenOrFail(dir.file("a.tiles.sqlite"));
  ASSERT_TRUE(s);
  s->Put({{1, 1, Facts("\"old\"", 5, 10, "old")}, {1, 2, Facts("", 0, 10, "b")}});
  s->Put({{1, 1, Facts("\"new\"", 6, 20, "newer")}});
  EXPECT_EQ(s->Count(), 2);
  EXPECT_EQ(s->Get(1, 1)->ETag, "\"new\"");
  EXPECT_EQ(s->Get(1, 1)->Size, 5);
  s->Remove({{1, 1}, {9, 9}});
  EXPECT_EQ(s->Count(), 1);
  EXPECT_FALSE(s->Get(1, 1));
  EXPECT_TRUE(s->Get(1, 2));
}

TEST(TileFactsStore, PagesWalkEveryRowOnceInOrderAndFilterByAge) {
  TempDir dir;
  Store s = OpenOrFail(dir.file("a.tiles.sqlite"));
  ASSERT_TRUE(s);
  std::vector<TileFactsRow> rows;
  // 3 columns of 7 rows, inserted out of order; fetched times 100..120.
  for (int i = 0; i < 21; ++i) {
    const int x = (i * 5) % 3 + 10, y = (i * 11) % 7 - 3;
    rows.push_back({x, y, Facts("", 0, 100 + i, "t")});
  }
  std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
  s->Put(rows);
  ASSERT_EQ(s->Count(), 21);

  struct Case {
    int limit;
    long long before;
    size_t want;
  };
  for (const Case c : {Case{1, 0, 21}, Case{4, 0, 21}, Case{21, 0, 21}, Case{50, 0, 21}, Case{3, 110, 10},
                       Case{2, 101, 1}, Case{5, 100, 0}}) {
    std::vector<TileFactsRow> seen;
    int ax = INT_MIN, ay = INT_MIN, pages = 0;
    for (;;) {
      const auto page = s->Page(ax, ay, c.limit, c.before);
      ASSERT_LE(int(page.size()), c.limit);
      if (page.empty()) break;
      ++pages;
      seen.insert(seen.end(), page.begin(), page.end());
      ax = page.back().X;
      ay = page.back().Y;
      ASSERT_LT(pages, 100);
    }
    ASSERT_EQ(seen.size(), c.want) << c.limit << " " << c.before;
    for (size_t i = 1; i < seen.size(); ++i)
      EXPECT_LT(std::pair(seen[i - 1].X, seen[i - 1].Y), std::pair(seen[i].X, seen[i].Y));
    for (const auto& r : seen) {
      if (c.before) {
        EXPECT_LT(r.Facts.Fetched, c.before);
      }
      EXPECT_EQ(s->Get(r.X, r.Y), r.Facts);
    }
  }
}

TEST(TileFactsStore, WithinGivesExactlyTheRowsInsideTheBounds) {
  TempDir dir;
  Store s = OpenOrFail(dir.file("a.tiles.sqlite"));
  ASSERT_TRUE(s);
  std::vector<TileFactsRow> rows;
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y) rows.push_back({x, y, Facts("", 0, x * 10 + y, "t")});
  s->Put(rows);
  auto within = s->Within(2, 4, 7, 9);
  ASSERT_EQ(within.size(), 9u);
  for (const auto& r : within) {
    EXPECT_TRUE(r.X >= 2 && r.X <= 4 && r.Y >= 7 && r.Y <= 9) << r.X << "," << r.Y;
    EXPECT_EQ(r.Facts.Fetched, r.X * 10 + r.Y);
  }
  EXPECT_TRUE(s->Within(20, 30, 0, 9).empty());
  EXPECT_EQ(s->Within(9, 9, 0, 0).size(), 1u);
}

TEST(TileFactsStore, MetaKeepsTheLatestValue) {
  TempDir dir;
  {
    Store s = OpenOrFail(dir.file("a.tiles.sqlite"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Meta(kFactsZoomKey), "");
    s->SetMeta(kFactsZoomKey, "14");
    s->SetMeta(kFactsSourceKey, "http://127.0.0.1:1/{z}/{x}/{y}.png");
    s->SetMeta(kFactsZoomKey, "15");
  }
  Store s = OpenOrFail(dir.file("a.tiles.sqlite"), TileFactsStore::Mode::ReadOnly);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Meta(kFactsZoomKey), "15");
  EXPECT_EQ(s->Meta(kFactsSourceKey), "http://127.0.0.1:1/{z}/{x}/{y}.png");
}

TEST(TileFactsStore, ReadOnlyRefusesAMissingFileAndMakesNone) {
  TempDir dir;
  EXPECT_FALSE(TileFactsStore::Open(dir.file("none.tiles.sqlite"), TileFactsStore::Mode::ReadOnly));
  EXPECT_FALSE(FileExists(dir.file("none.tiles.sqlite")));
}

// A writer killed between making the file and making its tables leaves an empty file (or one
// with a header only): a reader finds no facts there, not a problem, and the file is untouched.
TEST(TileFactsStore, AReaderOfAFileWithoutTablesYetFindsNoFacts) {
  TempDir dir;
  const std::string path = dir.file("a.tiles.sqlite");
  WriteWholeFile(path, "");
  Result<std::unique_ptr<TileFactsStore>> s = TileFactsStore::Open(path, TileFactsStore::Mode::ReadOnly);
  ASSERT_TRUE(bool(s)) << s.error().Message;
  EXPECT_EQ((*s)->Count(), 0);
  EXPECT_FALSE((*s)->Get(1, 2).has_value());
  EXPECT_TRUE((*s)->Page(0, 0, 10).empty());
  EXPECT_EQ((*s)->Meta(kFactsZoomKey), "");
  s = Problem{};
  EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(TileFactsStore, ADamagedFileIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.file("a.tiles.sqlite");
  std::string garbage(8192, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919) % 251);
  for (const auto mode : {TileFactsStore::Mode::ReadWrite, TileFactsStore::Mode::ReadOnly}) {
    WriteWholeFile(path, garbage);
    bool damaged = false;
    const Result<Store> s = TileFactsStore::Open(path, mode, &damaged);
    ASSERT_FALSE(s);
    EXPECT_TRUE(damaged);
    EXPECT_NE(s.error().Message.find(path), std::string::npos) << s.error().Message;
    EXPECT_EQ(ReadWholeFile(path), garbage);
  }
}

// A file that cannot be opened is no damaged database: nobody may move it aside.
TEST(TileFactsStore, AFolderInItsPlaceIsNotCalledDamaged) {
  TempDir dir;
  const std::string path = dir.file("a.tiles.sqlite");
  std::filesystem::create_directories(path);
  bool damaged = true;
  EXPECT_FALSE(TileFactsStore::Open(path, TileFactsStore::Mode::ReadWrite, &damaged));
  EXPECT_FALSE(damaged);
}

// WAL: a reader reads while the writer writes, and neither is told the database is locked.
TEST(TileFactsStore, AWriteThatMeetsAnotherConnectionsWriteFailsBusyAfterItsWait) {
  TempDir dir;
  const std::string path = dir.file("b.tiles.sqlite");
  Store store = OpenOrFail(path);
  ASSERT_TRUE(store);
  store->SetBusyTimeout(std::chrono::milliseconds(50));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Busy, and said to be: the caller may try again later.
  EXPECT_THROW(store->Put({{1, 1, Facts("", 0, 1, "t")}}), Exception);
  EXPECT_TRUE(store->LastFailureBusy());
  EXPECT_FALSE(store->Damaged());
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // Once the other is done, the same write goes through.
  store->Put({{1, 1, Facts("", 0, 1, "t")}});
  EXPECT_EQ(store->Get(1, 1), Facts("", 0, 1, "t"));
}

TEST(TileFactsStore, AReaderReadsWhileAWriterWrites) {
  TempDir dir;
  const std::string path = dir.file("a.tiles.sqlite");
  Store writer = OpenOrFail(path);
  ASSERT_TRUE(writer);
  writer->Put({{0, 0, Facts("", 0, 1, "t")}});
  std::atomic<bool> done{false};
  std::string readerError;
  std::atomic<long long> reads{0}, lastCount{0};
  std::thread reader([&] {
    try {
      Store r = OpenOrFail(path, TileFactsStore::Mode::ReadOnly);
      while (!done.load()) {
        const long long n = r->Count();
        if (n < lastCount) readerError = "the count went back";
        lastCount = n;
        r->Within(0, 100, 0, 1000);
        ++reads;
      }
    } catch (const std::exception& e) {
      readerError = e.what();
    }
  });
  try {
    for (int x = 1; x <= 200; ++x) {
      std::vector<TileFactsRow> rows;
      for (int y = 0; y < 50; ++y) rows.push_back({x, y, Facts("\"e\"", 2, 3, "tile")});
      writer->Put(rows);
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  // Until the reader has read at least once after the last write.
  while (reads < 5) std::this_thread::yield();
  const long long before = reads;
  while (reads < before + 2) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(readerError, "");
  EXPECT_EQ(lastCount, 1 + 200 * 50);
}

}  // namespace
