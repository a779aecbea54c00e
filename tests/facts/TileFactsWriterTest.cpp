#include "SmallFileSystem.h"
#include "TempDir.h"

#include "facts/TileFactsWriter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

using namespace quorvane;

namespace {

std::shared_ptr<TileFactsWriter> OpenWriter(const std::string& path, int zoom = 12,
                                            const std::string& source = "http://127.0.0.1:9/{z}/{x}/{y}") {
  Result<std::shared_ptr<TileFactsWriter>> w = TileFactsWriter::Open(path, zoom, source);
  EXPECT_TRUE(bool(w)) << (w ? "" : w.error().Message);
  return w ? *w : nullptr;
}

std::unique_ptr<TileFactsStore> Read(const std::string& path) {
  Result<std::unique_ptr<TileFactsStore>> s = TileFactsStore::Open(path, TileFactsStore::Mode::ReadOnly);
  EXPECT_TRUE(bool(s)) << (s ? "" : s.error().Message);
  return s ? std::move(*s) : nullptr;
}

TileFacts FactsFor(int x, int y) {
  TileFacts f;
  f.ETag = "\"" + std::to_string(x) + "-" + std::to_string(y) + "\"";
  f.LastModified = 1600000000 + x;
  f.Fetched = 1700000000 + y;
  const std::string bytes = "tile " + std::to_string(x) + "," + std::to_string(y);
  f.Size = (long long)bytes.size();
  f.Hash = ContentHash(bytes);
  return f;
}

TEST(TileFactsWriter, RecordsTheProjectsZoomAndSource) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  auto w = OpenWriter(path, 17, "http://127.0.0.1:1/t/{z}/{x}/{y}.png");
  ASSERT_TRUE(w);
  w->Close();
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Meta(kFactsZoomKey), "17");
  EXPECT_EQ(s->Meta(kFactsSourceKey), "http://127.0.0.1:1/t/{z}/{x}/{y}.png");
  EXPECT_EQ(s->Count(), 0);
}

TEST(TileFactsWriter, ADamagedFileIsMovedAsideAndANewOneMade) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  const std::string garbage(4096, '\x5a');
  WriteWholeFile(path, garbage);
  WriteWholeFile(path + "-wal", "stale");
  auto w = OpenWriter(path);
  ASSERT_TRUE(w);
  w->Record(3, 4, FactsFor(3, 4));
  w->Close();
  EXPECT_EQ(w->Problem(), "");
  EXPECT_EQ(ReadWholeFile(path + ".damaged"), garbage);
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Get(3, 4), FactsFor(3, 4));
}

TEST(TileFactsWriter, AFileThatCannotBeOpenedIsAProblemAndStaysWhereItIs) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  std::filesystem::create_directories(path + "/inside");
  // Opened on the writer's own thread: the failure is its problem, the records dropped.
  const Result<std::shared_ptr<TileFactsWriter>> w = TileFactsWriter::Open(path, 12, "");
  ASSERT_TRUE(w);
  (*w)->Record(1, 2, FactsFor(1, 2));
  (*w)->Close();
  EXPECT_NE((*w)->Problem().find(path), std::string::npos) << (*w)->Problem();
  EXPECT_EQ((*w)->Written(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
}

TEST(TileFactsWriter, OpensOnItsOwnThreadWhileAnotherWriterHoldsTheFile) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  OpenWriter(path)->Close();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The caller (the window) is not kept while the writer waits for the file.
  const auto started = std::chrono::steady_clock::now();
  auto w = OpenWriter(path, 9, "http://user:secret@127.0.0.1:9/{z}/{x}/{y}");
  ASSERT_TRUE(w);
  w->Record(5, 6, FactsFor(5, 6));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  w->Close();
  EXPECT_EQ(w->Problem(), "");
  EXPECT_EQ(w->Written(), 1);
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Get(5, 6), FactsFor(5, 6));
  EXPECT_EQ(s->Meta(kFactsZoomKey), "9");
  // A password in the address stays out of the file.
  EXPECT_EQ(s->Meta(kFactsSourceKey), "http://127.0.0.1:9/{z}/{x}/{y}");
}

TEST(TileFactsWriter, ABatchThatMetABusyFileIsWrittenOnceItIsFree) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  // The product's rule with a shorter wait for the other connection: 300 ms, not 10 s.
  Result<std::shared_ptr<TileFactsWriter>> opened =
      TileFactsWriter::Open(path, 12, "http://127.0.0.1:9/{z}/{x}/{y}", std::chrono::milliseconds(300));
  ASSERT_TRUE(opened);
  auto w = *opened;
  w->Record(1, 1, FactsFor(1, 1));
  ASSERT_TRUE([&] {
    for (int i = 0; i < 100 && w->Written() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return w->Written() == 1;
  }());
  // Another connection holds the file past the writer's wait for it (a lone row's wait for
  // others to come, 2 s, a look's interval, 250 ms, and its wait, 300 ms): the first try of
  // the batch fails busy.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  w->Record(2, 2, FactsFor(2, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  w->Record(3, 3, FactsFor(3, 3));
  w->Close();
  EXPECT_EQ(w->Problem(), "");
  EXPECT_EQ(w->Written(), 3);
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Get(2, 2), FactsFor(2, 2));
  EXPECT_EQ(s->Get(3, 3), FactsFor(3, 3));
}

TEST(TileFactsWriter, AFileFoundBrokenInsideWhileWritingIsMovedAsideAtClose) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  {
    auto w = OpenWriter(path);
    ASSERT_TRUE(w);
    for (int i = 0; i < 20000; ++i) w->Record(i / 100, i % 100, FactsFor(i / 100, i % 100));
    w->Close();
    ASSERT_EQ(w->Written(), 20000);
  }
  const auto size = std::filesystem::file_size(path);
  ASSERT_GT(size, 64u * 1024);
  {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, long(size / 2 / 4096 * 4096), SEEK_SET);
    const std::string junk(4096, '\x5a');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  auto w = OpenWriter(path);
  ASSERT_TRUE(w);
  for (int i = 0; i < 20000; i += 7) w->Record(i / 100, i % 100, FactsFor(i / 100 + 1, i % 100));
  w->Close();
  EXPECT_NE(w->Problem(), "");
  EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
  // The next run starts anew.
  auto next = OpenWriter(path);
  ASSERT_TRUE(next);
  next->Record(4, 4, FactsFor(4, 4));
  next->Close();
  EXPECT_EQ(next->Problem(), "");
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Count(), 1);
}

TEST(TileFactsWriter, ForgetsAPlaceAndKeepsFactsRecordedAfterTheForget) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  auto w = OpenWriter(path);
  ASSERT_TRUE(w);
  w->Record(1, 1, FactsFor(1, 1));
  w->Record(2, 2, FactsFor(2, 2));
  w->Close();
  auto again = OpenWriter(path);
  ASSERT_TRUE(again);
  again->Forget(1, 1);
  again->Forget(2, 2);
  again->Record(2, 2, FactsFor(20, 20));  // the tile stored again after it was gone
  again->Close();
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Get(1, 1));
  EXPECT_EQ(s->Get(2, 2), FactsFor(20, 20));
  EXPECT_EQ(s->Count(), 1);
}

// Whatever the batches, a fact recorded before its place was forgotten is gone with it, one
// recorded after stays.
TEST(TileFactsWriter, AForgetDropsTheFactsRecordedBeforeItInTheSameRun) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  auto w = OpenWriter(path);
  ASSERT_TRUE(w);
  for (int round = 0; round < 3; ++round) {
    for (int x = 0; x < 3000; ++x) w->Record(x, round, FactsFor(x, round));
    for (int x = 0; x < 3000; x += 2) w->Forget(x, round);
    for (int x = 0; x < 3000; x += 4) w->Record(x, round, FactsFor(x + 1, round));
  }
  w->Close();
  EXPECT_EQ(w->Problem(), "");
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Count(), 3 * (1500 + 750));
  for (int round = 0; round < 3; ++round)
    for (int x = 0; x < 3000; ++x) {
      const std::optional<TileFacts> f = s->Get(x, round);
      if (x % 4 == 0) ASSERT_EQ(f, FactsFor(x + 1, round)) << x;
      else if (x % 2 == 0) ASSERT_FALSE(f) << x;
      else ASSERT_EQ(f, FactsFor(x, round)) << x;
    }
}

// Workers walking the table's order, some far ahead of others, one of them stopping early:
// every fact is written.
TEST(TileFactsWriter, WorkersOfAWalkAreAllWrittenWhateverTheirPace) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  auto w = OpenWriter(path);
  ASSERT_TRUE(w);
  constexpr int kThreads = 16, kTiles = 40000, kColumn = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const int last = t == 3 ? kTiles / 2 : kTiles;
      for (int k = t; k < last; k += kThreads) {
        if (t % 4 == 0 && k % 64 == 0) std::this_thread::yield();
        w->Record(k / kColumn, k % kColumn, FactsFor(k / kColumn, k % kColumn));
      }
    });
  for (auto& t : threads) t.join();
  // Thread 3's second half by another thread, after the others ended.
  std::thread late([&] {
    for (int k = kTiles / 2 + 3; k < kTiles; k += kThreads) w->Record(k / kColumn, k % kColumn, FactsFor(k, 0));
  });
  late.join();
  w->Close();
  EXPECT_EQ(w->Problem(), "");
  EXPECT_EQ(w->Written(), (long long)kTiles);
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Count(), (long long)kTiles);
  for (int k = 0; k < kTiles; ++k) {
    const bool late = k % kThreads == 3 && k >= kTiles / 2;
    ASSERT_EQ(s->Get(k / kColumn, k % kColumn), late ? FactsFor(k, 0) : FactsFor(k / kColumn, k % kColumn)) << k;
  }
}

// 64 workers at once: every fact is there after Close, none twice, none lost.
TEST(TileFactsWriter, SixtyFourThreadsRecordAHundredThousandFacts) {
  TempDir dir;
  const std::string path = dir.file("p.tiles.sqlite");
  auto w = OpenWriter(path);
  ASSERT_TRUE(w);
  constexpr int kThreads = 64, kEach = 100000 / kThreads + 1;  // 64 * 1563 = 100,032
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) w->Record(t, i, FactsFor(t, i));
    });
  for (auto& t : threads) t.join();
  w->Close();
  EXPECT_EQ(w->Problem(), "");
  EXPECT_EQ(w->Written(), (long long)kThreads * kEach);
  // Later records are dropped, never written to a closed database.
  w->Record(999, 999, FactsFor(999, 999));
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Count(), (long long)kThreads * kEach);
  for (int t = 0; t < kThreads; t += 9)
    for (int i = 0; i < kEach; i += 311) ASSERT_EQ(s->Get(t, i), FactsFor(t, i)) << t << "," << i;
  EXPECT_EQ(s->Get(kThreads - 1, kEach - 1), FactsFor(kThreads - 1, kEach - 1));
  EXPECT_FALSE(s->Get(999, 999));
}

// A full disk: the writer says so once, workers are never thrown at or held up, and what was
// written before stays readable.
TEST(TileFactsWriter, AFullDiskIsAProblemAndLaterRecordsReturnAtOnce) {
  SmallFileSystem disk(1024);
  if (!disk.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  const std::string path = disk.file("p.tiles.sqlite");
  auto w = OpenWriter(path);
  ASSERT_TRUE(w);
  w->Record(0, 0, FactsFor(0, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (w->Written() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(w->Written(), 1);
  disk.Fill();
  // Facts with long ETags: a few megabytes, far past what is left.
  int x = 1;
  while (w->Problem().empty() && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 2000; ++i, ++x) {
      TileFacts f = FactsFor(x, x);
      f.ETag = std::string(400, 'e');
      EXPECT_NO_THROW(w->Record(x, x, std::move(f)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string problem = w->Problem();
  ASSERT_NE(problem, "") << "no failure after " << x << " facts";
  EXPECT_NE(problem.find(path), std::string::npos) << problem;
  const long long written = w->Written();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300000; ++i) EXPECT_NO_THROW(w->Record(i, -i, FactsFor(i, i)));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0) << "records after a failure waited for something";
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(w->Written(), written);
  EXPECT_EQ(w->Problem(), problem);  // the first failure, said once
  EXPECT_NO_THROW(w->Close());

  disk.Free();
  auto s = Read(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Get(0, 0), FactsFor(0, 0));
  EXPECT_FALSE(s->Get(5, -5));
}

}  // namespace
