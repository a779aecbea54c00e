// The job log on its own: every save leaves the file exactly the whole log's text, later
// saves append to the same file, memory keeps only the newest lines, and a full disk keeps
// the last complete save.
#include "JobTestSupport.h"
#include "SmallFileSystem.h"
#include "TempDir.h"

#include "project/JobLog.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace quorvane;

namespace {

using namespace jobtest;

std::string TileLine(long i) { return std::to_string(6000 + i % 977) + "_" + std::to_string(i) + ".jpg 下載完成."; }

TEST(JobLog, LaterSavesAppendToTheFileTheFirstSaveCreated) {
  TempDir dir;
  const std::string path = dir.file("Job_log.txt");
  WriteWholeFile(path, "an older job's log\r\n");
  JobLog log;
  log.Clear();
  Lines all;
  const auto add = [&](int n) {
    for (int i = 0; i < n; ++i) {
      all.push_back(TileLine(long(all.size())));
      log.Add(all.back());
    }
  };
  add(5);
  log.SaveToFile(path);
  EXPECT_EQ(ReadWholeFile(path), CrLf(all)) << "a new job's log replaces the older file";
  const ino_t created = Inode(path);
  for (const int n : {0, 1, 37, 4000}) {
    add(n);
    log.SaveToFile(path);
    EXPECT_EQ(ReadWholeFile(path), CrLf(all)) << n;
    EXPECT_EQ(Inode(path), created) << "the save after " << n << " lines replaced the file";
  }
  EXPECT_EQ(log.LineCount(), long(all.size()));
  EXPECT_EQ(log.Lines(), all);
}

// A file that is not what was last saved is rewritten from what is held, once; then the
// saves append again.
TEST(JobLog, AFileChangedBetweenSavesIsRewrittenOnceFromWhatIsHeld) {
  TempDir dir;
  const std::string path = dir.file("Job_log.txt");
  const struct {
    const char* change;
    std::function<void()> apply;
  } cases[] = {
      {"removed", [&] { std::filesystem::remove(path); }},
      {"cut short", [&] { std::filesystem::resize_file(path, 30); }},
      {"emptied", [&] { std::filesystem::resize_file(path, 0); }},
      {"grown", [&] { WriteWholeFile(path, ReadWholeFile(path) + "typed by hand\r\n"); }},
      {"replaced by one as long", [&] {
         const auto size = ReadWholeFile(path).size();
         std::filesystem::remove(path);
         WriteWholeFile(path, std::string(size - 2, 'x') + "\r\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    JobLog log;
    log.Clear();
    Lines all;
    for (int i = 0; i < 20; ++i) log.Add(all.emplace_back(TileLine(i)));
    log.SaveToFile(path);
    c.apply();
    log.Add(all.emplace_back("after the change"));
    log.SaveToFile(path);
    // "replaced by one as long" has the size last saved: it cannot be told from ours.
    if (std::string(c.change) != "replaced by one as long") {
      EXPECT_EQ(ReadWholeFile(path), CrLf(all));
    }
    const ino_t rewritten = Inode(path);
    log.Add(all.emplace_back("and one more"));
    log.SaveToFile(path);
    if (std::string(c.change) != "replaced by one as long") {
      EXPECT_EQ(ReadWholeFile(path), CrLf(all));
    }
    EXPECT_EQ(Inode(path), rewritten);
  }
}

// A resumed log continues the file as it stands, with its lines as a rewrite would end
// them; a file whose every line already ends in CR LF is appended to, never rewritten.
TEST(JobLog, AContinuedFileKeepsItsLinesAndGainsTheNewOnes) {
  TempDir dir;
  const std::string path = dir.file("Job_log.txt");
  const struct {
    const char* kind;
    bool exists;
    std::string bytes;
    bool appended;  // the same file, not a rewritten one
  } cases[] = {
      {"CR LF", true, "a\r\nb\r\n\r\nc\r\n", true},
      {"empty", true, "", true},
      {"missing", false, "", false},
      {"LF", true, "a\nb\n", false},
      {"CR", true, "a\rb\r", false},
      {"mixed", true, "a\r\nb\nc\rd\r\n", false},
      {"last line cut", true, "a\r\nb\r\nhalf a li", false},
      {"ends in CR", true, "a\r\nb\r", false},
      {"CR CR LF", true, "a\r\r\nb\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::filesystem::remove(path);
    if (c.exists) WriteWholeFile(path, c.bytes);
    const ino_t before = Inode(path);
    JobLog log;
    log.ContinueFile(path);
    const Lines old = SplitLines(c.bytes);
    EXPECT_EQ(log.LineCount(), long(old.size()));
    EXPECT_EQ(log.Lines(), old);
    EXPECT_EQ(FileExists(path), c.exists);
    if (c.exists) {
      EXPECT_EQ(ReadWholeFile(path), c.bytes) << "changed before a save";
    }
    Lines all = old;
    for (const char* l : {"--------", "日志繼續...", "現在時間:1"}) log.Add(all.emplace_back(l));
    log.SaveToFile(path);
    EXPECT_EQ(ReadWholeFile(path), CrLf(all));
    if (c.appended) {
      EXPECT_EQ(Inode(path), before);
    }
    log.Add(all.emplace_back("more"));
    log.SaveToFile(path);
    EXPECT_EQ(ReadWholeFile(path), CrLf(all));
  }
}

// Memory holds the newest lines only, however long the log; the file holds them all, and a
// resume reads back only the newest.
TEST(JobLog, HoldsOnlyTheNewestLinesOfALongLog) {
  TempDir dir;
  const std::string path = dir.file("Long_log.txt");
  const long total = 3 * long(JobLog::kKeptLines) + 11;
  JobLog log;
  log.Clear();
  std::string whole;
  for (long i = 0; i < total; ++i) {
    const std::string l = TileLine(i);
    log.Add(l);
    whole += l + "\r\n";
    if (i % 40000 == 0) log.SaveToFile(path);
  }
  log.SaveToFile(path);
  EXPECT_EQ(ReadWholeFile(path), whole);
  EXPECT_EQ(log.LineCount(), total);
  ASSERT_EQ(log.Recent().size(), JobLog::kKeptLines);
  EXPECT_EQ(log.Recent().front(), TileLine(total - long(JobLog::kKeptLines)));
  EXPECT_EQ(log.Recent().back(), TileLine(total - 1));

  JobLog resumed;
  resumed.ContinueFile(path);
  EXPECT_EQ(resumed.LineCount(), total);
  EXPECT_EQ(resumed.Lines(), log.Lines());
  resumed.Add("日志繼續...");
  resumed.SaveToFile(path);
  EXPECT_EQ(ReadWholeFile(path), whole + "日志繼續...\r\n");
}

// An append that finds the disk full, whether nothing or part of it fit: the failure says
// why, and the file stays its last complete save; with room again the next save completes.
TEST(FullDisk, AFailedAppendKeepsTheLastCompleteSave) {
  SmallFileSystem fs(2048);
  if (!fs.Mounted()) GTEST_SKIP() << SmallFileSystem::SkipReason();
  const std::string path = fs.file("Job_log.txt");
  // A saved log that ends on a page boundary leaves no room at all; one that ends within a
  // page leaves the page's rest, so that a longer append fits in part.
  const struct {
    const char* kind;
    std::string first;
    size_t lines;
  } cases[] = {
      {"nothing fits", std::string(4094, 'x'), 1},
      {"part fits", TileLine(0), 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs.Free();
    std::filesystem::remove(path);
    JobLog log;
    log.Clear();
    Lines all{c.first};
    log.Add(c.first);
    log.SaveToFile(path);
    const std::string saved = ReadWholeFile(path);
    fs.Fill();
    for (size_t i = 0; i < c.lines; ++i) log.Add(all.emplace_back(TileLine(long(i))));
    try {
      log.SaveToFile(path);
      ADD_FAILURE() << "the save did not fail";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
      EXPECT_EQ(e.Reason(), "No space left on device");
    }
    EXPECT_EQ(ReadWholeFile(path), saved);
    fs.Free();
    log.Add(all.emplace_back("儲存失敗: ..."));
    log.SaveToFile(path);
    EXPECT_EQ(ReadWholeFile(path), CrLf(all));
  }
}

}  // namespace
