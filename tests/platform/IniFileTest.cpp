/*
 * Tests TIniFile and ParseIniSections on files written to a temporary folder. The read tests cover
 * how keys are found: case, blanks, quotes, duplicates, line ends, a byte order mark and the
 * 2047-byte value limit. The write tests check that only the targeted line changes while line ends
 * and file modes are kept, and that a failed or killed write leaves either the old or the new
 * file. Each test writes bytes with WriteWholeFile, opens a TIniFile on the path, then compares
 * what it reads or what ReadWholeFile returns.
 */
#include "platform/Errors.h"
#include "platform/IniFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;

namespace {

// Mixes CRLF and LF-only lines, puts a key before any section, repeats [IniParas] and the key SV
// in another case, and ends without a line end, so one text covers every reading rule listed in
// the cases below.
const std::string kTricky =
    "Stray=before any section\r\n"
    "[IniParas]\r\n"
    "DefaultZoom = 15 \r\n"
    "\r\n"
    "SV=first\r\n"
    "sv=second\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"x'\r\n"
    "Empty=\r\n"
    "  Padded Key  =  padded value  \r\n"
    "[proxy]\n"
    "UseProxy=1\n"
    "[IniParas]\r\n"
    "DefaultZoom=99\r\n"
    "OnlyInSecond=yes\r\n"
    "[Last]\r\n"
    "NoLineEnd=tail";

TEST(IniFile, ReadsTrickyFiles) {
  TempDir dir;
  WriteWholeFile(dir.file("t.ini"), kTricky);
  const TIniFile ini(dir.file("t.ini"));
  const struct {
    const char* section;
    const char* key;
    const char* expected;
    const char* why;
  } cases[] = {
      {"IniParas", "DefaultZoom", "15", "blanks around = and value ignored; first section wins"},
      {"INIPARAS", "defaultzoom", "15", "names match without regard to case"},
      {"IniParas", "SV", "first", "duplicate key: the first wins"},
      {"IniParas", "Quoted", "  spaced  ", "matching quotes removed, inside kept"},
      {"IniParas", "Single", "x", "single quotes too"},
      {"IniParas", "Mismatched", "\"x'", "unmatched quotes stay"},
      {"IniParas", "Empty", "", "present but empty reads empty"},
      {"IniParas", "Padded Key", "padded value", "blanks around names"},
      {"IniParas", "OnlyInSecond", "(none)", "a duplicate section is not read"},
      {"IniParas", "Stray", "(none)", "a key before any section belongs to none"},
      {"Proxy", "UseProxy", "1", "LF-only lines"},
      {"Last", "NoLineEnd", "tail", "a last line without its end"},
      {"Missing", "X", "(none)", "missing section"},
  };
  // A missing key returns the default passed in, so "(none)" marks absence and can't be confused
  // with the empty value of Empty.
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "(none)"), c.expected) << c.key << ": " << c.why;
  // ReadInteger parses "15" to 15 but falls back to 13 both for an empty value and for "first",
  // which is not a number.
  EXPECT_EQ(ini.ReadInteger("IniParas", "DefaultZoom", 13), 15);
  EXPECT_EQ(ini.ReadInteger("IniParas", "Empty", 13), 13);
  EXPECT_EQ(ini.ReadInteger("IniParas", "SV", 13), 13);
}

// Read in one pass, every section gives what ReadString gives for its first occurrence.
TEST(IniFile, SectionsReadInOnePassAgreeWithReadString) {
  TempDir dir;
  // The byte order mark is prepended for both readers, and the [IniParas] header after it must
  // still open the first section.
  WriteWholeFile(dir.file("t.ini"), "\xEF\xBB\xBF" + kTricky);
  const TIniFile ini(dir.file("t.ini"));
  const std::vector<IniSection> sections = ParseIniSections("\xEF\xBB\xBF" + kTricky);
  ASSERT_EQ(sections.size(), 4u);
  // Names keep their spelling from the file ("proxy"), and the repeated IniParas is its own entry,
  // so four headers give four sections.
  const char* names[] = {"IniParas", "proxy", "IniParas", "Last"};
  for (size_t i = 0; i < sections.size(); ++i) EXPECT_EQ(sections[i].Name, names[i]);
  for (const char* key : {"DefaultZoom", "SV", "sV", "Quoted", "Single", "Mismatched", "Empty", "Padded Key"})
    EXPECT_EQ(sections[0].Value(key), ini.ReadString("IniParas", key, "absent")) << key;
  EXPECT_EQ(sections[0].Value("OnlyInSecond"), std::nullopt);
  EXPECT_EQ(sections[0].Value("Stray"), std::nullopt) << "keys before any section belong to none";
  EXPECT_EQ(sections[1].Value("USEPROXY"), "1");
  EXPECT_EQ(sections[2].Value("DefaultZoom"), "99");
  EXPECT_EQ(sections[3].Value("NoLineEnd"), "tail");
  // Body is the raw text after the header line up to the next header, line ends kept as written; a
  // last section without a final line end gets none added.
  EXPECT_EQ(sections[1].Body, "UseProxy=1\n");
  EXPECT_EQ(sections[3].Body, "NoLineEnd=tail");
  EXPECT_TRUE(ParseIniSections("").empty());
}

TEST(IniFile, LongValuesAreCutAt2047Characters) {
  TempDir dir;
  const std::string value(3000, 'v');
  // Next=1 still reads back, so the cut drops only the tail of the long value and does not run
  // into the next line.
  WriteWholeFile(dir.file("t.ini"), "[A]\r\nK=" + value + "\r\nNext=1\r\n");
  const TIniFile ini(dir.file("t.ini"));
  EXPECT_EQ(ini.ReadString("A", "K", ""), value.substr(0, 2047));
  EXPECT_EQ(ini.ReadString("A", "Next", ""), "1");
}

TEST(IniFile, LongValuesAreNeverCutInsideACharacter) {
  TempDir dir;
  const std::string value = std::string(2046, 'v') + "台北";  // "台" spans bytes 2047..2049
  WriteWholeFile(dir.file("t.ini"), "[A]\r\nK=" + value + "\r\n");
  // Keeping 2047 bytes would end inside the three-byte 台, so the cut falls back to the 2046 ASCII
  // bytes and drops the whole character.
  EXPECT_EQ(TIniFile(dir.file("t.ini")).ReadString("A", "K", ""), std::string(2046, 'v'));
}

TEST(IniFile, AByteOrderMarkHidesNothingAndIsKept) {
  TempDir dir;
  const std::string bom = "\xEF\xBB\xBF";
  WriteWholeFile(dir.file("t.ini"), bom + "[IniParas]\r\nDefaultZoom=15\r\n");
  TIniFile ini(dir.file("t.ini"));
  EXPECT_EQ(ini.ReadInteger("IniParas", "DefaultZoom", 13), 15);
  ini.WriteInteger("IniParas", "DefaultZoom", 16);
  EXPECT_EQ(ReadWholeFile(dir.file("t.ini")), bom + "[IniParas]\r\nDefaultZoom=16\r\n");
}

TEST(IniFile, MissingFileOrFolderGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  const TIniFile ini(dir.file("ini/config.ini"));
  EXPECT_EQ(ini.ReadString("A", "K", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("A", "K", 7), 7);
  EXPECT_FALSE(DirectoryExists(dir.file("ini")));
}

TEST(IniFile, WritesKeepEveryOtherByte) {
  // The second row shows that a matched key is rewritten with the file's spelling of its name and
  // without the surrounding blanks. The third shows that a new key goes after its section's last
  // key line, before any blank line.
  const struct {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
    const char* why;
  } cases[] = {
      {"[A]\r\nK=1\r\nL=2\r\n", "A", "K", "9", "[A]\r\nK=9\r\nL=2\r\n", "replace in place"},
      {"[a]\r\n k = 1 \r\n", "A", "K", "9", "[a]\r\nk=9\r\n", "case-insensitive match"},
      {"[A]\r\nK=1\r\n\r\n[B]\r\nX=1\r\n", "A", "New", "v",
       "[A]\r\nK=1\r\nNew=v\r\n\r\n[B]\r\nX=1\r\n", "missing key at the end of its section"},
      {"[A]\r\nK=1\r\n", "B", "X", "v", "[A]\r\nK=1\r\n[B]\r\nX=v\r\n", "missing section at the end"},
      {"[A]\nK=1\nL=2", "A", "L", "3", "[A]\nK=1\nL=3", "LF-only lines and no last line end kept"},
      {"[A]\nK=1", "B", "X", "v", "[A]\nK=1\r\n[B]\r\nX=v\r\n", "line end added before new lines"},
      {"; comment\r\n[A]\r\nK=1\r\nK=2\r\n", "A", "K", "x", "; comment\r\n[A]\r\nK=x\r\nK=2\r\n",
       "the first duplicate is the one written"},
      {"", "IniParas", "SV", "http://h/kh?t=", "[IniParas]\r\nSV=http://h/kh?t=\r\n", "empty file"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteWholeFile(dir.file("t.ini"), c.before);
    TIniFile ini(dir.file("t.ini"));
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadWholeFile(dir.file("t.ini")), c.after) << c.why;
    // The same object reads back what it wrote, so its reads stay in step with the file.
    EXPECT_EQ(ini.ReadString(c.section, c.key, ""), c.value) << c.why;
  }
}

TEST(IniFile, WriteCreatesTheFileButNeverTheFolder) {
  TempDir dir;
  TIniFile created(dir.file("config.ini"));
  created.WriteInteger("Proxy", "UseProxy", 1);
  EXPECT_EQ(ReadWholeFile(dir.file("config.ini")), "[Proxy]\r\nUseProxy=1\r\n");

  const std::string path = dir.file("ini/config.ini");
  TIniFile missing(path);
  // With the folder missing, WriteString throws EIniFileException naming the path, and no folder
  // is created.
  try {
    missing.WriteString("A", "K", "v");
    FAIL() << "wrote into a missing folder";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  EXPECT_FALSE(DirectoryExists(dir.file("ini")));
}

// The settings file holds the proxy password: every write leaves it readable by its owner
// only, while a plain INI file (a project) keeps its mode.
TEST(IniFile, OwnerOnlyWritesStayOwnerOnly) {
  for (const FileAccess access : {FileAccess::Default, FileAccess::OwnerOnly}) {
    SCOPED_TRACE(int(access));
    TempDir dir;
    const std::string path = dir.file("config.ini");
    WriteWholeFile(path, "[IniParas]\r\nDefaultZoom=13\r\n");
    // Starting at 0644 lets the Default pass show the mode is kept and the OwnerOnly pass show it
    // narrowed to 0600.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    TIniFile ini(path, access);
    ini.WriteString("Proxy", "ProxyPassword", "s3cret");
    ini.WriteInteger("IniParas", "DefaultZoom", 15);
    EXPECT_EQ(ReadWholeFile(path),
              "[IniParas]\r\nDefaultZoom=15\r\n[Proxy]\r\nProxyPassword=s3cret\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, access == FileAccess::OwnerOnly ? 0600u : 0644u);
  }
}

TEST(IniFile, ReadOnlyFileIsNotWritten) {
  TempDir dir;
  const std::string path = dir.file("ro.ini");
  WriteWholeFile(path, "[A]\r\nK=1\r\n");
  chmod(path.c_str(), 0444);
  TIniFile ini(path);
  try {
    ini.WriteString("A", "K", "2");
    FAIL() << "wrote a read-only file";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  EXPECT_EQ(ReadWholeFile(path), "[A]\r\nK=1\r\n");
}

// A writer killed at any moment leaves either the old or the new file, never a mixture.
TEST(IniFile, KilledWriterNeverLeavesAHalfWrittenFile) {
  TempDir dir;
  const std::string path = dir.file("k.ini");
  // Each write is long enough that a kill often lands during it, and the value's letter changes on
  // every write, so a mixture of two writes would show two letters.
  const size_t len = 400000;
  WriteWholeFile(path, "[A]\r\nK=" + std::string(len, 'a') + "\r\n[Z]\r\nEnd=1\r\n");
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TIniFile ini(path);
      for (int i = 0;; ++i) ini.WriteString("A", "K", std::string(len, char('a' + i % 26)));
    }
    // The wait grows by 37 ms a round (60, 97, 134, 171, 208 ms), so the kill falls at different
    // points of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const TIniFile ini(path);
    const std::string v = ini.ReadString("A", "K", "");
    ASSERT_EQ(v.size(), 2047u) << "round " << round;
    EXPECT_EQ(v, std::string(2047, v[0]));
    EXPECT_EQ(ini.ReadString("Z", "End", ""), "1");
    // ReadString sees only 2047 characters, so the file size checks that exactly len value
    // characters sit between the fixed text of both sections.
    EXPECT_EQ(ReadWholeFile(path).size(), std::string("[A]\r\nK=\r\n[Z]\r\nEnd=1\r\n").size() + len);
  }
}

}  // namespace
