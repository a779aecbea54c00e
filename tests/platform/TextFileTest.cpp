#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

TEST(TextFile, SplitLinesAcceptsEveryLineEnd) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.bytes), c.lines) << c.bytes;
}

TEST(TextFile, SaveWritesCrLfAfterEveryLineAndLoadsBack) {
  TempDir dir;
  TStringList list;
  list.Add("第一行");
  list.Add("");
  list.Add("last");
  list.SaveToFile(dir.file("a.txt"));
  EXPECT_EQ(ReadWholeFile(dir.file("a.txt")), "第一行\r\n\r\nlast\r\n");
  TStringList back;
  back.LoadFromFile(dir.file("a.txt"));
  EXPECT_EQ(back.Lines, list.Lines);
}

TEST(TextFile, SaveIntoAMissingFolderFailsWithItsMessage) {
  TempDir dir;
  TStringList list;
  list.Add("x");
  const std::string path = dir.file("missing/a.txt");
  try {
    list.SaveToFile(path);
    FAIL() << "saved into a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
  }
  EXPECT_FALSE(DirectoryExists(dir.file("missing")));
}

TEST(TextFile, LoadOfAMissingFileFails) {
  TempDir dir;
  TStringList list;
  EXPECT_THROW(list.LoadFromFile(dir.file("none.txt")), EInOutError);
}

TEST(Paths, Parts) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/home/u/vexa/job.vexa", "/home/u/vexa/", "job.vexa", ".vexa"},
      {"/home/u/vexa/", "/home/u/vexa/", "", ""},
      {"job", "", "job", ""},
      {"/a.b/c", "/a.b/", "c", ""},
      {"/a/c.tar.gz", "/a/", "c.tar.gz", ".gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("/a/job", ".vexa"), "/a/job.vexa");
  EXPECT_EQ(ChangeFileExt("/a/job.txt", ".vexa"), "/a/job.vexa");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

TEST(Paths, ProgramFolderIsTheTestsFolder) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(FileExists(folder + "platform_test"));
}

}  // namespace
