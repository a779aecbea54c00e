#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace quorvane;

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

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(StoreFile, AFileWithoutWritePermissionIsNeverReplaced) {
  // Refused to anyone, root included: no write bit means the user wants it kept.
  for (const mode_t mode : {mode_t(0444), mode_t(0400), mode_t(0000), mode_t(0555)}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string file = dir.file("1_2.jpg");
    WriteWholeFile(file, "kept");
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    const struct stat before = StatOf(file);
    EXPECT_FALSE(StoreFile(file, "new", true));
    EXPECT_FALSE(StoreFile(file, "new", false));
    const struct stat after = StatOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    chmod(file.c_str(), 0600);
    EXPECT_EQ(ReadWholeFile(file), "kept");
    EXPECT_TRUE(FolderEntries(dir.file(".part")).empty());
  }
}

TEST(StoreFile, AReplacedFileKeepsItsMode) {
  for (const mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0620), mode_t(0777)}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string file = dir.file("1_2.jpg");
    WriteWholeFile(file, "old");
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    EXPECT_TRUE(StoreFile(file, "new", true));
    EXPECT_EQ(ReadWholeFile(file), "new");
    EXPECT_EQ(StatOf(file).st_mode & 07777, mode);
  }
}

// The attribute is on the file when its name first shows it: a new file (written without a
// name) and one that replaces another (written in the part folder) alike.
TEST(StoreFile, TheAttributeIsSetBeforeTheFileIsNamed) {
  TempDir dir;
  const std::string probe = dir.file("probe");
  WriteWholeFile(probe, "x");
  if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no extended attributes here";
  const std::string file = dir.file("3_4.jpg");
  for (const char* value : {"first", "second, replacing"}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(StoreFile(file, value, true, {"user.quorvane.test", value}));
    char read[64] = {};
    const ssize_t n = getxattr(file.c_str(), "user.quorvane.test", read, sizeof read);
    EXPECT_EQ(std::string(read, n > 0 ? size_t(n) : 0), value);
    EXPECT_EQ(ReadWholeFile(file), value);
  }
  // None asked for: none set, and the store works as before.
  ASSERT_TRUE(StoreFile(dir.file("5_6.jpg"), "plain", true));
  EXPECT_LT(getxattr(dir.file("5_6.jpg").c_str(), "user.quorvane.test", nullptr, 0), 0);
}

// Files that hold a secret are 0600 whatever the umask and whatever mode they had; the
// others keep the rules they always had (umask for a new file, the old mode for a replaced one).
TEST(SaveFileAtomically, ModeOfTheSavedFile) {
  const struct {
    FileAccess access;
    mode_t umask;
    int before;  // mode of an existing file, or -1 for none
    mode_t after;
  } cases[] = {
      {FileAccess::Default, 022, -1, 0644},
      {FileAccess::Default, 0, -1, 0666},
      {FileAccess::Default, 022, 0640, 0640},
      {FileAccess::Default, 022, 0600, 0600},
      {FileAccess::OwnerOnly, 0, -1, 0600},     // no umask to help
      {FileAccess::OwnerOnly, 0277, -1, 0600},  // nor one that would lock the owner out
      {FileAccess::OwnerOnly, 022, 0644, 0600},  // a shipped readable file is tightened
      {FileAccess::OwnerOnly, 022, 0666, 0600},
      {FileAccess::OwnerOnly, 022, 0600, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.access) << " umask " << std::oct << c.umask
                                    << " before " << c.before);
    TempDir dir;
    const std::string file = dir.file("config.ini");
    if (c.before >= 0) {
      WriteWholeFile(file, "old");
      ASSERT_EQ(chmod(file.c_str(), mode_t(c.before)), 0);
    }
    const mode_t saved = umask(c.umask);
    const bool ok = SaveFileAtomically(file, "new\r\n", c.access);
    umask(saved);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadWholeFile(file), "new\r\n");
    EXPECT_EQ(StatOf(file).st_mode & 07777, c.after);
    EXPECT_EQ(FolderEntries(dir.path()), Lines{"config.ini"});  // no temporary file left
  }
}

// The user's settings kept as a link to a copy elsewhere.
TEST(SaveFileAtomically, OwnerOnlyWritesThroughALinkAndFailsInAMissingFolder) {
  TempDir dir;
  WriteWholeFile(dir.file("real.ini"), "old");
  ASSERT_EQ(symlink("real.ini", dir.file("link.ini").c_str()), 0);
  ASSERT_TRUE(SaveFileAtomically(dir.file("link.ini"), "new", FileAccess::OwnerOnly, LinkRule::Follow));
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadWholeFile(dir.file("real.ini")), "new");
  EXPECT_EQ(StatOf(dir.file("real.ini")).st_mode & 07777, 0600u);

  EXPECT_FALSE(SaveFileAtomically(dir.file("missing/config.ini"), "x", FileAccess::OwnerOnly));
  EXPECT_FALSE(DirectoryExists(dir.file("missing")));
  EXPECT_EQ(FolderEntries(dir.path()), (Lines{"link.ini", "real.ini"}));
}

// A file beside a project that is a link (to a file of another user, or nowhere) is
// refused: neither the link nor what it points at changes, nothing is left behind.
TEST(SaveFileAtomically, ALinkIsRefusedUnlessTheCallerFollowsIt) {
  for (const FileAccess access : {FileAccess::Default, FileAccess::OwnerOnly})
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(dangling);
      TempDir dir;
      if (!dangling) WriteWholeFile(dir.file("target"), "someone else's");
      ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("P.vexa").c_str()), 0);
      errno = 0;
      EXPECT_FALSE(SaveFileAtomically(dir.file("P.vexa"), "ours", access));
      EXPECT_EQ(errno, ELOOP);
      EXPECT_EQ(SystemErrorText(ELOOP), "是符號連結, 不經由它寫入");
      struct stat st {};
      ASSERT_EQ(lstat(dir.file("P.vexa").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(std::filesystem::exists(dir.file("target")), !dangling);
      if (!dangling) {
        EXPECT_EQ(ReadWholeFile(dir.file("target")), "someone else's");
      }
      EXPECT_EQ(FolderEntries(dir.path()), dangling ? Lines{"P.vexa"} : (Lines{"P.vexa", "target"}));
      // Through TIniFile, as a project's positions are written.
      EXPECT_THROW(TIniFile(dir.file("P.vexa")).WriteString("THREADS", "T1X", "5"), EIniFileException);
      EXPECT_EQ(std::filesystem::exists(dir.file("target")), !dangling);
    }
}

// A ".part" that is a link to another folder: nothing is written into that folder nor
// removed from it.
TEST(StoreFile, AHiddenFolderThatIsALinkIsNeverUsed) {
  TempDir dir, other;
  WriteWholeFile(other.file("theirs"), "someone else's");
  ASSERT_EQ(symlink(other.path().c_str(), dir.file(".part").c_str()), 0);
  WriteWholeFile(dir.file("1_2.jpg"), "old tile");
  EXPECT_FALSE(StoreFile(dir.file("1_2.jpg"), "new tile", true));  // a replacement goes through .part
  EXPECT_EQ(ReadWholeFile(dir.file("1_2.jpg")), "old tile");
  WriteWholeFile(dir.file("3_4.jpg"), "tile");
  EXPECT_NE(LinkFile(dir.file("3_4.jpg"), dir.file("5_6.jpg")), LinkOutcome::Linked);
  ClearPartFolder(dir.path());
  EXPECT_EQ(FolderEntries(other.path()), Lines{"theirs"});
  EXPECT_EQ(ReadWholeFile(other.file("theirs")), "someone else's");
}

TEST(StoreFile, ClearPartFolderEmptiesTheHiddenFolderAndNothingElse) {
  for (const bool slash : {true, false}) {
    SCOPED_TRACE(slash);
    TempDir dir;
    ASSERT_TRUE(StoreFile(dir.file("1_2.jpg"), "tile", true));
    // What killed runs left behind (where files are first written under a temporary name).
    std::filesystem::create_directory(dir.file(".part"));
    for (const char* stray : {"3_4.jpg.4242-1", "3_4.jpg.4242-2", "5_6.jpg.77-9", ".odd"})
      WriteWholeFile(dir.file(std::string(".part/") + stray), "half a tile");
    ASSERT_EQ(FolderEntries(dir.file(".part")).size(), 4u);
    std::string folder = dir.path();
    if (!slash) folder.pop_back();
    ClearPartFolder(folder);
    EXPECT_TRUE(FolderEntries(dir.file(".part")).empty());
    EXPECT_EQ(FolderEntries(dir.path()), (Lines{".part", "1_2.jpg"}));
    EXPECT_EQ(ReadWholeFile(dir.file("1_2.jpg")), "tile");
    EXPECT_TRUE(StoreFile(dir.file("3_4.jpg"), "next", true)) << "the store still works";
  }
}

TEST(StoreFile, ClearPartFolderOfAFolderWithoutOneDoesNothing) {
  TempDir dir;
  WriteWholeFile(dir.file("1_2.jpg"), "tile");
  ClearPartFolder(dir.path());
  ClearPartFolder(dir.file("missing/"));
  EXPECT_EQ(FolderEntries(dir.path()), Lines{"1_2.jpg"});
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

TEST(Paths, TheHomeFolderFollowsHomeAndElseThePasswordDatabase) {
  const char* saved = std::getenv("HOME");
  const std::string kept = saved ? saved : "";
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string fromDatabase = pw->pw_dir;
  const struct {
    const char* home;  // nullptr: unset
    std::string folder;
  } cases[] = {
      {"/srv/someone", "/srv/someone"},
      {"/srv/someone/", "/srv/someone"},
      {"/", "/"},
      {nullptr, fromDatabase},
      {"", fromDatabase},
      {"relative/home", fromDatabase},
  };
  for (const auto& c : cases) {
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    EXPECT_EQ(HomeFolder(), c.folder) << (c.home ? c.home : "(unset)");
  }
  if (saved) setenv("HOME", kept.c_str(), 1);
  else unsetenv("HOME");
}

TEST(Paths, ProgramFolderIsTheTestsFolder) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(FileExists(folder + "platform_test"));
}

}  // namespace

namespace {

// A process that has ended (its PID reaped), for names that claim it.
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(SaveFileAtomically, ClearStaleSavesRemovesOnlyWhatEndedProcessesLeft) {
  TempDir dir;
  const std::string ended = std::to_string(EndedProcess());
  const std::string own = std::to_string(getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"Job.vexa." + ended + "-3.saving", true},
      {"Job.vexa." + own + "-3.saving", false},     // a save of this process under way
      {"Job.vexa.1-3.saving", false},               // a process that runs
      {"Job.vexa." + ended + "-x.saving", false},   // not the saver's pattern
      {"Job.vexa." + ended + ".saving", false},
      {"Other.vexa." + ended + "-3.saving", false}, // another file's
      {"Job.vexa", false},
  };
  for (const auto& c : cases) WriteWholeFile(dir.file(c.name), "x");
  ClearStaleSaves(dir.file("Job.vexa"));
  for (const auto& c : cases) EXPECT_EQ(FileExists(dir.file(c.name)), !c.removed) << c.name;
}

}  // namespace
