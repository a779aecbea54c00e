/*
 * Checks how the interface language is chosen and loaded. ChooseInterfaceLanguage weighs the
 * Language setting against a locale, and LanguageSetting reads that key from a settings file.
 * LoadInterfaceTexts combines these with compiled translations from a folder, after which Tr and
 * QTr return translated texts. The fixture writes a settings file and a one-message English
 * translation, compiling it before each load.
 */
#include "platform/Texts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

namespace quorvane {
namespace {

TEST(InterfaceLanguage, TheSettingChoosesElseTheLocale) {
  struct Case {
    const char* setting;
    QLocale locale;
    InterfaceLanguage expected;
  };
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale taiwan(QLocale::Chinese, QLocale::Taiwan);
  const QLocale c = QLocale::c();
  const QLocale french(QLocale::French, QLocale::France);
  // With no setting, the locale decides, and only the English one gives English. A setting of en
  // or zh wins over the locale in any case, with blanks or with a region. An unknown setting falls
  // back to the locale: klingon gives English under us and Chinese under C.
  const Case cases[] = {
      {"", us, InterfaceLanguage::English},       {"", taiwan, InterfaceLanguage::Chinese},
      {"", c, InterfaceLanguage::Chinese},        {"", french, InterfaceLanguage::Chinese},
      {"en", taiwan, InterfaceLanguage::English}, {" EN ", c, InterfaceLanguage::English},
      {"en_GB", c, InterfaceLanguage::English},   {"zh_TW", us, InterfaceLanguage::Chinese},
      {"zh", us, InterfaceLanguage::Chinese},     {"klingon", us, InterfaceLanguage::English},
      {"klingon", c, InterfaceLanguage::Chinese},
  };
  for (const Case& k : cases)
    EXPECT_EQ(ChooseInterfaceLanguage(k.setting, k.locale), k.expected)
        << "setting '" << k.setting << "', locale " << k.locale.name().toStdString();
}

class InterfaceTexts : public ::testing::Test {
protected:
  // A settings file choosing language, and a folder with one English file: 下載 is Download.
  void Prepare(const std::string& language) {
    ASSERT_TRUE(dir_.isValid());
    settings_ = dir_.filePath("config.ini").toStdString();
    std::ofstream(settings_) << "[IniParas]\nDefaultZoom=13\nLanguage=" << language << "\n";
    const QString ts = dir_.filePath("part_en.ts");
    std::ofstream(ts.toStdString())
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
           "<TS version=\"2.1\" language=\"en\" sourcelanguage=\"zh_TW\">\n"
           "<context><name>Ctx</name><message><source>下載</source>"
           "<translation>Download</translation></message></context>\n</TS>\n";
    ASSERT_TRUE(QDir(dir_.path()).mkpath("translations"));
    QProcess lrelease;
    // The .ts file is compiled to translations/part_en.qm with lrelease at this path, waiting up
    // to 30 s; a failure prints lrelease's error output.
    lrelease.start("/usr/lib/qt6/bin/lrelease",
                   {"-silent", ts, "-qm", dir_.filePath("translations/part_en.qm")});
    ASSERT_TRUE(lrelease.waitForFinished(30000));
    ASSERT_EQ(lrelease.exitCode(), 0) << lrelease.readAllStandardError().toStdString();
  }
  // Ends in a slash, the form LoadInterfaceTexts is given here.
  std::string Folder() const { return dir_.filePath("translations").toStdString() + "/"; }

  QTemporaryDir dir_;
  std::string settings_;
};

TEST_F(InterfaceTexts, EnglishChosenInTheSettingsIsLoadedFromTheFolder) {
  Prepare("en");
  EXPECT_EQ(LanguageSetting(settings_), "en");
  // Loading returns the language it chose and makes it the current one, which Tr and QTr then use.
  EXPECT_EQ(LoadInterfaceTexts(settings_, Folder()), InterfaceLanguage::English);
  EXPECT_EQ(CurrentInterfaceLanguage(), InterfaceLanguage::English);
  EXPECT_EQ(Tr("Ctx", "下載"), "Download");
  EXPECT_EQ(QTr("Ctx", "下載"), QString("Download"));
  // A text without English stays as written.
  EXPECT_EQ(Tr("Ctx", "停止"), "停止");
}

TEST_F(InterfaceTexts, ChineseChosenInTheSettingsLeavesTheTextsAsWritten) {
  Prepare("zh_TW");
  EXPECT_EQ(LoadInterfaceTexts(settings_, Folder()), InterfaceLanguage::Chinese);
  EXPECT_EQ(Tr("Ctx", "下載"), "下載");
}

// An absent file, a file without Language and an empty path all give an empty setting.
TEST(LanguageSetting, IsEmptyWithoutTheKeyOrTheFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("config.ini").toStdString();
  EXPECT_EQ(LanguageSetting(path), "");
  std::ofstream(path) << "[IniParas]\nDefaultZoom=13\n";
  EXPECT_EQ(LanguageSetting(path), "");
  EXPECT_EQ(LanguageSetting(""), "");
}

}  // namespace
}  // namespace quorvane
