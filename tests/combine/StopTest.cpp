// The stop in the combiner's long steps that are one call of ours: an SQL statement (a sort,
// an index), the sort of a PMTiles' places, its directories; and the PMTiles writer stopped
// as its directory step begins ends stopped, with nothing left behind.
#include "CombineFixture.h"

#include "combine/Combiner.h"
#include "combine/PmtilesWriter.h"
#include "combine/TileDatabase.h"
#include "combine/Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

using namespace quorvane;

// A sort of 200,000 rows in SQLite, with the stop already set and without: the statement
// ends as interrupted, or gives its first row.
TEST(CombinerStop, SqlStatementsEndAtTheStop) {
  TempDir dir;
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    std::atomic<bool> flag{stop};  // outlives the connection, as StopWhen wants
    Database db(dir.file(stop ? "stopped.sqlite" : "running.sqlite"));
    ASSERT_TRUE(db.Exec("CREATE TABLE t (v INTEGER);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                        " WHERE i < 200000) INSERT INTO t SELECT i * 7919 % 200003 FROM n;"));
    db.StopWhen(flag);
    Stmt s = db.Prepare("SELECT v FROM t ORDER BY v DESC");
    ASSERT_TRUE(s);
    const int rc = sqlite3_step(s.get());
    EXPECT_EQ(rc, stop ? SQLITE_INTERRUPT : SQLITE_ROW);
    const long long first = rc == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
    s.reset();
    if (!stop) {
      Stmt most = db.Prepare("SELECT MAX(v) FROM t");
      ASSERT_EQ(sqlite3_step(most.get()), SQLITE_ROW);
      EXPECT_EQ(first, sqlite3_column_int64(most.get(), 0));
    }
    // An index over the rows too.
    EXPECT_EQ(db.Exec("CREATE INDEX tv ON t (v);"), !stop);
  }
}

// A million places in no order: sorted by tile id, or left unsorted when the stop is set;
// directories of 300,000 entries are not finished when the stop is set.
TEST(CombinerStop, PmtilesSortAndDirectoriesStop) {
  std::vector<pmtiles::Place> places(1 << 20);
  for (size_t i = 0; i < places.size(); ++i) places[i] = {i * 2654435761u % (1u << 30), i};
  std::shuffle(places.begin(), places.end(), std::mt19937_64(7));
  std::atomic<bool> stop{true};
  std::vector<pmtiles::Place> stopped = places;
  EXPECT_FALSE(pmtiles::SortPlaces(stopped, stop));
  stop = false;
  ASSERT_TRUE(pmtiles::SortPlaces(places, stop));
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end(),
                             [](const auto& a, const auto& b) { return a.TileId < b.TileId; }));

  // Ids and lengths with no pattern, as a real set's are, so that the root alone holds
  // too few.
  std::mt19937_64 random(11);
  std::vector<pmtiles::Entry> entries;
  for (uint64_t i = 0, id = 0, offset = 0; i < 300000; ++i) {
    const uint32_t length = 1000 + uint32_t(random() % 30000);
    entries.push_back({id, offset, length, 1});
    id += 1 + random() % 5;
    offset += length;
  }
  stop = true;
  EXPECT_TRUE(pmtiles::BuildDirectories(entries, &stop).Stopped);
  stop = false;
  const pmtiles::Directories d = pmtiles::BuildDirectories(entries, &stop);
  EXPECT_FALSE(d.Stopped);
  EXPECT_GT(d.LeafCount, 0u);
  EXPECT_LE(pmtiles::kHeaderSize + d.Root.size(), pmtiles::kRootLimit);
}

// The stop set as the directory step reports its start (the levels made, every place
// stored): the writer ends stopped, with no file and no scratch set left.
TEST(CombinerStop, PmtilesDirectoryStepEndsStopped) {
  TempDir dir;
  const TestProject p = MakeLinkedProject(dir.path(), "Stop.vexa", {500, 531, 300, 331}, 10);
  TempDir out;
  const std::string path = out.file("set.pmtiles");
  CombineRequest q = Request(p, path, OutputFormat::Pmtiles);
  q.MinZoom = 9;
  const Result<CheckedRequest> check = CheckRequest(q);
  ASSERT_TRUE(check) << check.error().Message;
  for (const bool stopAtStep : {true, false}) {
    SCOPED_TRACE(stopAtStep);
    std::atomic<bool> cancel{false};
    double stoppedAt = -1;
    const WorkProgress progress(
        [&](double f) {
          if (stopAtStep && f >= kPmtilesDirectoryStep && !cancel) {
            stoppedAt = f;
            cancel = true;
          }
        },
        cancel);
    const WriteJob job{check->Project, check->Range, check->Side, check->BlankBytes, 85, 9,
                       progress};
    const Result<WriteOutcome> written = WritePmtiles(job, path);
    ASSERT_TRUE(written) << written.error().Message;
    if (stopAtStep) {
      EXPECT_EQ(stoppedAt, kPmtilesDirectoryStep);
      EXPECT_EQ(written->Status, WriteStatus::Cancelled);
      EXPECT_EQ(Entries(out.path()), std::vector<std::string>{});
    } else {
      // The same job unstopped: every place and its parents.
      EXPECT_EQ(written->Status, WriteStatus::Written);
      EXPECT_EQ(written->Tiles, 1024 + 256);
      EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"set.pmtiles"});
    }
  }
}
