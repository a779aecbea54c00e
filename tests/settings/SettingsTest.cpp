/*
 * Tests how LoadStartupSettings and ReloadJobSettings turn an INI settings file into AppSettings,
 * and how SettingsFilePathFor chooses where that file lives. Each test writes a file in a fresh
 * temporary folder, loads it through LoadFrom and checks the fields. The start-up load reads the
 * keys but not SleepSeconds. The reload takes only the job keys, the pause and the proxy keys, and
 * leaves the rest as first loaded. Absent keys and numbers that do not parse fall back to the same
 * defaults a missing file gives.
 */
#include "settings/AppSettings.h"
#include "platform/Paths.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace quorvane;

namespace {

// Only the path is set before loading, so any key the file lacks keeps what LoadStartupSettings
// gives it.
AppSettings LoadFrom(const std::string& path) {
  AppSettings s;
  s.SettingsPath = path;
  LoadStartupSettings(s);
  return s;
}

TEST(Settings, NoFileGivesEveryDefault) {
  TempDir dir;
  const AppSettings s = LoadFrom(dir.file("ini/config.ini"));
  EXPECT_EQ(s.DefaultPath, HomeFolder() + "/vexa");
  EXPECT_EQ(s.DefaultOutputName, "bigmap.bmp");
  EXPECT_EQ(s.DefaultZoom, 13);
  EXPECT_EQ(s.PauseInterval, 3000);
  EXPECT_EQ(s.DefaultThreadCount, 1);
  EXPECT_EQ(s.SV, "http://127.0.0.1:8950/kh?n=404&v=20&t=");
  EXPECT_FALSE(s.UseProxy);
  EXPECT_EQ(s.ProxyServer, "");
  EXPECT_EQ(s.ProxyPort, "");
  EXPECT_EQ(s.ProxyUsername, "");
  EXPECT_EQ(s.ProxyPassword, "");
  EXPECT_EQ(s.SleepSeconds, 0);
  // Reading with no file must not create the ini folder as a side effect.
  EXPECT_FALSE(DirectoryExists(dir.file("ini")));
}

TEST(Settings, ReadsEveryKey) {
  TempDir dir;
  WriteWholeFile(dir.file("config.ini"),
                 "[IniParas]\r\nDefaultPath=/data/maps\r\nDefaultOutputName=out.bmp\r\n"
                 "DefaultZoom=17\r\nPauseInterval=10\r\nDefaultThreadCount=8\r\n"
                 "SV=http://tiles.example/kh?t=\r\nSleepSeconds=4\r\n"
                 "[Proxy]\r\nUseProxy=1\r\nProxyServer=proxy.lan\r\nProxyPort=3128\r\n"
                 "ProxyUsername=me\r\nProxyPassword=secret\r\n");
  AppSettings s = LoadFrom(dir.file("config.ini"));
  EXPECT_EQ(s.DefaultPath, "/data/maps");
  EXPECT_EQ(s.DefaultOutputName, "out.bmp");
  EXPECT_EQ(s.DefaultZoom, 17);
  EXPECT_EQ(s.PauseInterval, 10);
  EXPECT_EQ(s.DefaultThreadCount, 8);
  EXPECT_EQ(s.SV, "http://tiles.example/kh?t=");
  EXPECT_EQ(s.SleepSeconds, 0) << "the start-up load does not read the pause";
  EXPECT_TRUE(s.UseProxy);
  EXPECT_EQ(s.ProxyServer, "proxy.lan");
  EXPECT_EQ(s.ProxyPort, "3128");
  EXPECT_EQ(s.ProxyUsername, "me");
  EXPECT_EQ(s.ProxyPassword, "secret");
  // Only the reload reads SleepSeconds, so it changes from 0 to the stored 4 here.
  ReloadJobSettings(s);
  EXPECT_EQ(s.SleepSeconds, 4);
}

TEST(Settings, IntegerKeys) {
  const struct {
    const char* stored;  // nullptr: key absent
    int32_t zoom;
  } cases[] = {{"0x10", 16}, {"$10", 16}, {"letters", 13}, {"", 13}, {nullptr, 13}, {" 5", 5}, {"5 ", 5}, {"5x", 13}};
  for (const auto& c : cases) {
    TempDir dir;
    WriteWholeFile(dir.file("c.ini"),
                   c.stored ? "[IniParas]\r\nDefaultZoom=" + std::string(c.stored) + "\r\n" : "[IniParas]\r\n");
    EXPECT_EQ(LoadFrom(dir.file("c.ini")).DefaultZoom, c.zoom) << (c.stored ? c.stored : "(absent)");
  }
}

TEST(Settings, ThreadCountOutsideTheFieldsArrowsIsCut) {
  const struct {
    const char* stored;
    int threads;
  } cases[] = {{"5", 5}, {"1", 1}, {"64", 64}, {"0", 1}, {"-3", 1}, {"65", 64}, {"2000000000", 64}};
  for (const auto& c : cases) {
    TempDir dir;
    WriteWholeFile(dir.file("c.ini"), "[IniParas]\r\nDefaultThreadCount=" + std::string(c.stored) + "\r\n");
    EXPECT_EQ(LoadFrom(dir.file("c.ini")).DefaultThreadCount, c.threads) << c.stored;
  }
}

TEST(Settings, ProxyIsOnOnlyForExactlyOne) {
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{"1", true}, {"0x1", true}, {"0", false}, {"2", false}, {"-1", false}, {"yes", false}, {"", false}};
  for (const auto& c : cases) {
    TempDir dir;
    WriteWholeFile(dir.file("c.ini"), "[Proxy]\r\nUseProxy=" + std::string(c.stored) + "\r\n");
    AppSettings s = LoadFrom(dir.file("c.ini"));
    EXPECT_EQ(s.UseProxy, c.on) << c.stored;
    // The field is flipped first, so the reload is seen to set UseProxy from the file rather than
    // keep it.
    s.UseProxy = !c.on;
    ReloadJobSettings(s);
    EXPECT_EQ(s.UseProxy, c.on) << c.stored;
  }
}

TEST(Settings, EmptyTextValuesStayEmpty) {
  TempDir dir;
  WriteWholeFile(dir.file("c.ini"), "[IniParas]\r\nDefaultPath=\r\nSV=\r\n");
  const AppSettings s = LoadFrom(dir.file("c.ini"));
  // A key present with no value gives the empty string, not the default folder or address.
  EXPECT_EQ(s.DefaultPath, "");
  EXPECT_EQ(s.SV, "");
}

TEST(Settings, ReloadTakesOnlyTheJobKeys) {
  TempDir dir;
  const std::string path = dir.file("c.ini");
  WriteWholeFile(path, "[IniParas]\r\nDefaultZoom=10\r\nSleepSeconds=1\r\n");
  AppSettings s = LoadFrom(path);
  WriteWholeFile(path,
                 "[IniParas]\r\nDefaultZoom=18\r\nSleepSeconds=-2\r\nSV=changed\r\n"
                 "[Proxy]\r\nUseProxy=1\r\nProxyPort=abc\r\n");
  // The file now changes every kind of key. After the reload, only SleepSeconds and the proxy keys
  // follow it, including a negative pause and a port that is not a number.
  ReloadJobSettings(s);
  EXPECT_EQ(s.DefaultZoom, 10) << "the zoom waits for the next start";
  EXPECT_EQ(s.SV, "http://127.0.0.1:8950/kh?n=404&v=20&t=");
  EXPECT_EQ(s.SleepSeconds, -2);
  EXPECT_TRUE(s.UseProxy);
  EXPECT_EQ(s.ProxyPort, "abc") << "a bad port is kept as text";
}

TEST(Settings, FileStaysBesideAWritableProgramFolder) {
  TempDir program, config;
  // A writable program folder keeps the settings in its own ini folder, and the config folder
  // passed in is not created.
  EXPECT_EQ(SettingsFilePathFor(program.path(), true, config.path() + "cfg"),
            program.path() + "ini/config.ini");
  EXPECT_FALSE(DirectoryExists(config.path() + "cfg"));
}

TEST(Settings, InstalledProgramUsesTheUsersOwnCopyMadeOnce) {
  TempDir program, home;
  std::filesystem::create_directories(program.path() + "ini");
  WriteWholeFile(program.file("ini/config.ini"), "[IniParas]\r\nDefaultZoom=9\r\n");
  const std::string configHome = home.path() + ".config";
  // When the program folder is not writable, the shipped file is copied into the user's config
  // folder, with mode 0600.
  const std::string own = SettingsFilePathFor(program.path(), false, configHome);
  EXPECT_EQ(own, configHome + "/quorvane/config.ini");
  EXPECT_EQ(ReadWholeFile(own), "[IniParas]\r\nDefaultZoom=9\r\n");
  struct stat st {};
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The user's edits survive a new shipped file (an upgrade).
  WriteWholeFile(own, "[IniParas]\r\nDefaultZoom=15\r\n");
  WriteWholeFile(program.file("ini/config.ini"), "[IniParas]\r\nDefaultZoom=11\r\n");
  // A second call finds the user's copy and leaves it alone, although the shipped file has
  // changed.
  EXPECT_EQ(SettingsFilePathFor(program.path(), false, configHome), own);
  EXPECT_EQ(ReadWholeFile(own), "[IniParas]\r\nDefaultZoom=15\r\n");

  // Nothing shipped: no copy, every key its default.
  TempDir bare, home2;
  // With nothing shipped, a path is still returned but no file is made, and loading it gives
  // defaults.
  const std::string none = SettingsFilePathFor(bare.path(), false, home2.path() + ".config");
  EXPECT_FALSE(FileExists(none));
  AppSettings s;
  s.SettingsPath = none;
  LoadStartupSettings(s);
  EXPECT_EQ(s.DefaultZoom, 13);
}

}  // namespace
