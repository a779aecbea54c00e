// The combiner's texts in both languages: its window, its messages and its command line as
// written (Chinese, byte for byte the snapshot taken before they were marked for translation)
// under zh_TW and C locales, English under en_US.
#include "CombineFixture.h"
#include "ShownTexts.h"

#include "combine/CombineCli.h"
#include "combine/CombineSeam.h"
#include "combine/CombineTexts.h"
#include "combine/CombineWindow.h"
#include "platform/Convert.h"
#include "ui/QtText.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>

using namespace quorvane;

namespace {

// The trailing slash lets each test append a bare snapshot file name.
const std::string kSnapshots = QV_SNAPSHOT_DIR "/";

// Records each text it is handed, in the order it arrives, answers no to every question and
// returns nothing from every chooser, so no file is ever opened or saved and each click only
// produces texts.
class AnsweringSeam : public CombineSeam {
public:
  std::vector<QString> said;
  void ShowMessage(QWidget*, const QString& text) override { said.push_back(text); }
  void ShowError(QWidget*, const QString& text) override { said.push_back(text); }
  bool Ask(QWidget*, const QString& text) override {
    said.push_back(text);
    // Declining keeps a question from starting any further work.
    return false;
  }
  QString ChooseOpenFile(QWidget*, const QString& title, const QString& filter, const QString&) override {
    said.push_back(title);
    said.push_back(filter);
    return {};
  }
  QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QString& filter,
                              const QString& start) override {
    // Forwarding to ChooseOpenFile records the multi-file chooser's title and filter the same way,
    // as two entries.
    ChooseOpenFile(parent, title, filter, start);
    return {};
  }
  QString ChooseSaveFile(QWidget*, const QString& title, const QString& filter, const QString&) override {
    said.push_back(title);
    said.push_back(filter);
    return {};
  }
};

// Builds a program folder for the window: the texts are loaded and ini/config.ini and
// blankimg/blank.jpg written before the window is made from program_.path(), so the window is
// built last.
class CombineTexts : public ::testing::Test {
protected:
  void SetUp() override {
    LoadTextsForTest();
    std::filesystem::create_directories(program_.path() + "ini");
    std::filesystem::create_directories(program_.path() + "blankimg");
    // Written with CRLF line endings; DefaultPath names a folder that exists on the test machine.
    WriteWholeFile(program_.file("ini/config.ini"), "[IniParas]\r\nDefaultPath=/tmp/\r\n");
    WriteWholeFile(program_.file("blankimg/blank.jpg"), ReadWholeFile(BlankPath()));
    window_ = std::make_unique<CombineWindow>(seam_, program_.path());
  }

  // Members are destroyed in reverse order, so window_ goes before seam_, which it was given, and
  // before program_, whose folder it was built from.
  TempDir program_;
  AnsweringSeam seam_;
  std::unique_ptr<CombineWindow> window_;
};

TEST_F(CombineTexts, TheWindow) {
  // Every text the window's widgets show is compared with the snapshot file.
  CheckAgainstSnapshot(CollectShownTexts(window_.get()), kSnapshots + "combine_window.txt");
}

// The choosers' captions and the error box of a combine without a project.
TEST_F(CombineTexts, TheChoosersAndAnErrorBox) {
  // The click order fixes the order of seam_.said: open chooser first, then the browse chooser,
  // then the error from combining with no project open.
  QTest::mouseClick(window_->Form().openButton(), Qt::LeftButton);
  QTest::mouseClick(window_->Form().browseButton(), Qt::LeftButton);
  QTest::mouseClick(window_->Form().combineButton(), Qt::LeftButton);
  std::vector<ShownText> said;
  // Entries are keyed by arrival order, "said#0", "said#1" and so on, so the snapshot depends on
  // the three clicks above.
  for (size_t i = 0; i < seam_.said.size(); ++i) said.push_back({"said#" + std::to_string(i), seam_.said[i]});
  // At least one title and filter pair plus the error box must have been recorded.
  ASSERT_GE(said.size(), 3u);
  CheckAgainstSnapshot(said, kSnapshots + "combine_said.txt");
}

// The messages the window and the command line share, a question among them.
TEST_F(CombineTexts, TheMessages) {
  const std::string path = "/p/out.tif";
  // Each message is built from fixed arguments so the snapshot stays the same from run to run; the
  // name keys its line in the snapshot.
  const std::vector<std::pair<const char*, std::string>> made = {
      {"OneProjectOnly", texts::OneProjectOnly("GeoTIFF")},
      {"OtherSource", texts::OtherSource(path, "http://a/", "http://b/")},
      {"OtherFormat", texts::OtherFormat(path, "PNG", "JPEG")},
      {"OtherTileSide", texts::OtherTileSide(path, 512, 256)},
      {"AcrossAntimeridian", texts::AcrossAntimeridian("EPSG:4326")},
      {"TileNotEncoded", texts::TileNotEncoded("PNG", 3, 4, 5)},
      {"OziCannotSay", texts::OziCannotSay("EPSG:2056")},
      {"GridCrsUnknown", texts::GridCrsUnknown("EPSG:2056")},
      {"NonSquareTiles", texts::NonSquareTiles("EPSG:2056")},
      {"NoGridLevel", texts::NoGridLevel(path, 30, 20)},
      {"OtherGrid", texts::OtherGrid(path, "EPSG:2056", "EPSG:3857")},
      {"LevelsApart", texts::LevelsApart(4)},
      {"LevelsWebMercator", texts::LevelsWebMercator(12)},
      {"TopTooCoarse", texts::TopTooCoarse(3, 9)},
      {"MinZoomAboveTop", texts::MinZoomAboveTop(7)},
      {"NotInWebMercator", texts::NotInWebMercator("EPSG:2056")},
      {"NoTileFolder", texts::NoTileFolder("/p/tiles/")},
      {"NoOutputFolder", texts::NoOutputFolder("/p/")},
      {"OutputFolderReadOnly", texts::OutputFolderReadOnly("/p/")},
      {"OutputReadOnly", texts::OutputReadOnly(path)},
      {"OutputExists", texts::OutputExists(path)},
      {"AskReplace", texts::AskReplace(path)},
      {"TooBig", texts::TooBig("JPEG", 70000, 300)},
      {"AskGeoTiff", texts::AskGeoTiff("PNG", 70000, 300)},
      {"TooBigForAny", texts::TooBigForAny(3000000000LL, 5)},
      {"OddTileSide", texts::OddTileSide(250)},
      {"WriteFailed", texts::WriteFailed(path, "No space left on device")},
      {"GarminScaled", texts::GarminScaled(4, 15)},
      {"Clipped", texts::Clipped(1, 2, 3, 4)},
      {"Stored", texts::Stored(10, 7)},
      {"Done", texts::Done(path)},
      {"Unreadable", texts::Unreadable(3)},
  };
  std::vector<ShownText> said;
  for (const auto& [name, text] : made) said.push_back({name, U(text)});
  CheckAgainstSnapshot(said, kSnapshots + "combine_messages.txt");
  // The exact English strings are checked only when the run expects English; under the other
  // locales the snapshot is the only check.
  if (!ExpectEnglish()) return;
  // A question, a refusal and a message whose values a translation places in its own order.
  EXPECT_EQ(texts::AskReplace(path), "\"/p/out.tif\" already exists. Replace it?");
  EXPECT_EQ(texts::OutputExists(path),
            "The output file already exists: /p/out.tif (add --force to replace it)");
  EXPECT_EQ(texts::OtherTileSide(path, 512, 256),
            "The projects have different tile sizes and cannot be combined into one tile set: the "
            "tiles of /p/out.tif are 512 pixels, the other projects' are 256 pixels.");
  // A value holding a placeholder is not filled again.
  EXPECT_EQ(texts::Done("/p/%2.tif"), "Combined: /p/%2.tif");
}

// The command line as a person runs it: its help and a refusal, from the program itself (its
// main loads the texts).
TEST_F(CombineTexts, TheCommandLine) {
  std::vector<ShownText> said;
  // Five argument lists, three entries each (out, err, code), so said[0..2] belong to --help and
  // said[3..5] to --bogus.
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"--bogus"},
                                  QStringList{"p.vexa"}, QStringList{"p.vexa", "o.bmp"},
                                  QStringList{"--columns", "5:1"}}) {
    QProcess combine;
    combine.start(U(CombineProgram()), args);
    // Sixty seconds at most; a program that hangs fails the test here instead of blocking it.
    ASSERT_TRUE(combine.waitForFinished(60000));
    // The key is the arguments joined by spaces, for example "p.vexa o.bmp:out".
    const std::string at = args.join(' ').toStdString();
    said.push_back({at + ":out", QString::fromUtf8(combine.readAllStandardOutput())});
    said.push_back({at + ":err", QString::fromUtf8(combine.readAllStandardError())});
    said.push_back({at + ":code", QString::number(combine.exitCode())});
  }
  CheckAgainstSnapshot(said, kSnapshots + "combine_command_line.txt");
  if (!ExpectEnglish()) return;
  // said[4] is 1 × 3 + 1: the standard error of the --bogus run.
  EXPECT_EQ(said[4].text, "combine: unknown option: --bogus\ncombine --help shows the usage.\n");
  // said[0] is the standard output of --help; only its first line is pinned, and the full text is
  // printed if it differs.
  EXPECT_TRUE(said[0].text.startsWith("Usage: combine [PROJECT.vexa OUTPUT [options]]\n"))
      << said[0].text.toStdString();
}

}  // namespace
