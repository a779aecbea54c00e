/*
 * Drives the tile sources dialog through its buttons and edits, against a local tile service, and
 * checks what each action writes to the settings, the INI file and the source list file. The
 * Sources fixture builds a fresh settings folder whose current source is an old address. It stores
 * one real JPEG at the zoom-13 tile that holds kPlace, starts the server and opens the dialog with
 * Reload. Each test then adds or selects a source and uses Test, Choose, Remove, OK or Escape,
 * with messages to the user collected by the RecordingSeam. A damaged list file must stay byte for
 * byte as it was unless a change is saved, and then a .bak copy keeps the old file.
 */
#include "EndMidRequest.h"
#include "RecordingSeam.h"
#include "StalledService.h"
#include "WorkerFixture.h"

#include "platform/IniFile.h"
#include "settings/TileSourceList.h"
#include "tiles/TileGrid.h"
#include "tools/TileSourcesDialog.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

using namespace quorvane;

namespace {

// A place whose zoom-13 tile the tile service holds as a real picture.
const TileSourcesDialog::Place kPlace{121.5, 25.03, 13};

// A solid 256-pixel image is encoded to JPEG through an in-memory buffer, so the served tile
// decodes as a real picture and the preview gets a pixmap.
std::string JpegBytes() {
  QImage image(256, 256, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 60));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

class Sources {
public:
  // SV is set to the same old address in both the settings and the INI file, so a refused Choose
  // can be checked to leave both unchanged.
  Sources() {
    settings.SettingsPath = dir.file("config.ini");
    settings.SV = "http://127.0.0.1:9/old/";
    WriteWholeFile(settings.SettingsPath, "[IniParas]\r\nSV=http://127.0.0.1:9/old/\r\n");
    // The tile goes under the column and row that zoom 13 gives for kPlace, the same place the
    // dialog is given, so a test at zoom 13 finds it.
    const int x = LongitudeToTileX(kPlace.Longitude, 13), y = LatitudeToTileY(kPlace.Latitude, 13);
    std::filesystem::create_directories(fx.served.file("tiles"));
    WriteWholeFile(fx.served.file("tiles/" + TileKey({13, x, y}) + ".jpg"), JpegBytes());
    fx.StartServer();
    dialog = std::make_unique<TileSourcesDialog>(seam, settings, [] { return kPlace; });
    dialog->Reload();
  }

  // The list with one source of the test's own added and made the tile service's.
  void AddServiceSource(const std::string& name, const std::string& address) {
    // Add appends a row and selects it, so the edits that follow change the new source.
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    dialog->nameEdit()->setText(QString::fromStdString(name));
    dialog->addressEdit()->setText(QString::fromStdString(address));
  }

  std::string Test() {
    QTest::mouseClick(dialog->testButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->Testing(); }, 20000));
    return dialog->testResultLabel()->text().toStdString();
  }

  // Members are built in this order before the constructor body runs, so dir and fx exist when it
  // uses them; the dialog is destroyed first and the temporary folder last.
  TempDir dir;
  WorkerFixture fx;
  RecordingSeam seam;
  AppSettings settings;
  std::unique_ptr<TileSourcesDialog> dialog;
};

TEST(TileSourcesDialog, AddEditTestAndChoose) {
  Sources s;
  // A fresh settings folder lists only the two built-in sources.
  EXPECT_EQ(s.dialog->sourceList()->count(), 2) << "the built-in sources";
  const std::string service = "http://127.0.0.1:" + std::to_string(s.fx.server->port());
  s.AddServiceSource("本機 XYZ", service + "/{z}/{x}/{y}.jpg");
  s.dialog->userAgentEdit()->setText("Quorvane dialog test");
  s.dialog->refererEdit()->setText("https://example.test/");
  s.dialog->maxZoomSpin()->setValue(17);
  s.dialog->noteEdit()->setText("請先閱讀服務條款");
  EXPECT_EQ(s.dialog->sourceList()->item(2)->text().toStdString(), "本機 XYZ");

  const std::string ok = s.Test();
  // The request is made at kPlace's zoom 13, below the maximum of 17; in the next test a maximum
  // of 5 brings it down to zoom 5.
  EXPECT_EQ(ok.rfind("測試成功: " + service + "/13/", 0), 0u) << ok;
  EXPECT_FALSE(s.dialog->previewLabel()->pixmap().isNull());
  // The headers went with the test's request.
  ASSERT_FALSE(s.fx.server->requests().empty());
  // back() is the latest request, the one made by Test.
  EXPECT_EQ(s.fx.server->requests().back().header("User-Agent"), "Quorvane dialog test");
  EXPECT_EQ(s.fx.server->requests().back().header("Referer"), "https://example.test/");

  // Choose puts the address and user agent into the settings, writes SV and Referer to the INI
  // file and reports the chosen name.
  QTest::mouseClick(s.dialog->chooseButton(), Qt::LeftButton);
  EXPECT_EQ(s.seam.messages.back(), "下次下載使用圖源: 本機 XYZ");
  EXPECT_EQ(s.settings.SV, service + "/{z}/{x}/{y}.jpg");
  EXPECT_EQ(s.settings.UserAgent, "Quorvane dialog test");
  const TIniFile ini(s.settings.SettingsPath);
  EXPECT_EQ(ini.ReadString("IniParas", "SV", ""), service + "/{z}/{x}/{y}.jpg");
  EXPECT_EQ(ini.ReadString("IniParas", "Referer", ""), "https://example.test/");

  // The list file keeps the source as edited, and the dialog opens on the source in use.
  s.dialog->close();
  // Closing saved the list, with the new source as the third entry and its edits kept.
  const TileSourceListRead read = ReadTileSources(TileSourcesPath(s.settings.SettingsPath));
  ASSERT_EQ(read.Sources.size(), 3u);
  EXPECT_EQ(read.Sources[2].MaxZoom, 17);
  EXPECT_EQ(read.Sources[2].Note, "請先閱讀服務條款");
  // Reload selects the source whose address is in use.
  s.dialog->Reload();
  EXPECT_EQ(s.dialog->sourceList()->currentRow(), 2);
  EXPECT_EQ(s.dialog->nameEdit()->text().toStdString(), "本機 XYZ");
}

TEST(TileSourcesDialog, ATestThatFailsSaysWhy) {
  Sources s;
  const std::string service = "http://127.0.0.1:" + std::to_string(s.fx.server->port());
  s.AddServiceSource("missing", service + "/tms/{z}/{x}/{y}.jpg");
  s.dialog->maxZoomSpin()->setValue(5);  // a zoom whose tile the service lacks
  // A 404 is reported with its status and the requested address, and the preview stays empty.
  EXPECT_EQ(s.Test().rfind("測試失敗: 404 Not Found\n" + service + "/tms/5/", 0), 0u);
  EXPECT_TRUE(s.dialog->previewLabel()->pixmap().isNull());

  // The request count is kept, so the next steps can be shown to send nothing.
  const size_t asked = s.fx.server->requests().size();
  s.dialog->addressEdit()->setText(QString::fromStdString(service + "/{z}/{x}.jpg"));
  // An address with {z} and {x} but none of {y}, {-y}, {q} or {k} is refused before any request is
  // made.
  EXPECT_EQ(s.Test(), "圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): " + service +
                          "/{z}/{x}.jpg");
  QTest::mouseClick(s.dialog->chooseButton(), Qt::LeftButton);
  EXPECT_EQ(s.settings.SV, "http://127.0.0.1:9/old/") << "a source that cannot work is not chosen";
  EXPECT_EQ(TIniFile(s.settings.SettingsPath).ReadString("IniParas", "SV", ""), "http://127.0.0.1:9/old/");
  EXPECT_EQ(s.fx.server->requests().size(), asked) << "nothing was asked of the server";
}

// A test under way to a service that never answers: closing the dialog (or destroying it)
// does not wait for it, the test lets go of the service, and its result never comes.
TEST(TileSourcesDialog, ClosingOrDestroyingItMidTestAbandonsTheTestWithoutWaiting) {
  // Each way of ending the dialog mid request is tried on a fresh fixture; after a destroy only
  // the seam checks apply, since the dialog is gone.
  for (const MidRequestEnd& r : kMidRequestEnds) {
    SCOPED_TRACE(r.what);
    Sources s;
    StalledService held(Stall::NeverAnswers);
    s.AddServiceSource("held", held.BaseUrl());
    s.dialog->show();
    QTest::mouseClick(s.dialog->testButton(), Qt::LeftButton);
    ASSERT_TRUE(s.dialog->Testing());
    // Waits until the stalled service holds the request, so the dialog ends while the request is
    // in flight rather than before it is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.InFlight(); }, 20000));
    EndMidRequest(s.dialog, r, held);
    // The abandoned test produced neither a message nor an error.
    EXPECT_TRUE(s.seam.messages.empty());
    EXPECT_TRUE(s.seam.errors.empty());
    if (r.destroy) continue;
    EXPECT_FALSE(s.dialog->isVisible());
    EXPECT_FALSE(s.dialog->Testing());
    EXPECT_TRUE(s.dialog->testButton()->isEnabled());
    // The label still shows the in-progress text, so the abandoned result never arrived.
    EXPECT_EQ(s.dialog->testResultLabel()->text().toStdString().rfind("測試中: ", 0), 0u)
        << "the abandoned test reported";
    // Opened again, a test of the service gets its own answer.
    s.dialog->show();
    // The same dialog, pointed at the working server, must get an answer to its new test.
    s.dialog->addressEdit()->setText(QString::fromStdString(s.fx.BaseUrl()));
    const std::string ok = s.Test();
    EXPECT_EQ(ok.rfind("測試成功: " + s.fx.BaseUrl(), 0), 0u) << ok;
  }
}

// Removing row 1 leaves one source and saves the list at once; removing the last one is refused
// with a message.
TEST(TileSourcesDialog, RemoveKeepsAtLeastOne) {
  Sources s;
  s.dialog->sourceList()->setCurrentRow(1);
  QTest::mouseClick(s.dialog->removeButton(), Qt::LeftButton);
  EXPECT_EQ(s.dialog->sourceList()->count(), 1);
  EXPECT_EQ(ReadTileSources(TileSourcesPath(s.settings.SettingsPath)).Sources.size(), 1u);
  QTest::mouseClick(s.dialog->removeButton(), Qt::LeftButton);
  EXPECT_EQ(s.seam.messages.back(), "至少要保留一個圖源.");
  EXPECT_EQ(s.dialog->sourceList()->count(), 1);
}

// A section with a name but no address is listed after the built-ins and marked with its problem,
// and the notice names the file and the problem.
TEST(TileSourcesDialog, ADamagedListIsReportedAndTheBuiltInSourcesShown) {
  Sources s;
  const std::string path = TileSourcesPath(s.settings.SettingsPath);
  WriteWholeFile(path, "[Source1]\r\nName=only a name\r\n");
  s.dialog->Reload();
  EXPECT_EQ(s.seam.messages.back(),
            "圖源檔案中有無法使用的圖源, 已在清單中標出: " + path + " (Source1 沒有地址)");
  // The dialog must show exactly the built-ins followed by the damaged source.
  std::vector<NamedTileSource> shown = BuiltInTileSources();
  ASSERT_EQ(s.dialog->Sources().size(), shown.size() + 1);
  shown.push_back(s.dialog->Sources().back());
  EXPECT_EQ(s.dialog->Sources(), shown);
  EXPECT_EQ(shown.back().Name, "only a name");
  EXPECT_EQ(shown.back().Problem, "Source1 沒有地址");
}

// Three sources of the user's and a fourth that cannot be used.
const std::string kGood =
    "[Source1]\r\nName=one\r\nAddress=http://127.0.0.1:1/one/{z}/{x}/{y}.png\r\n\r\n"
    "[Source2]\r\nName=two\r\nAddress=http://127.0.0.1:1/two/{z}/{x}/{y}.png\r\n\r\n"
    "[Source3]\r\nName=three\r\nAddress=http://127.0.0.1:1/three/{z}/{x}/{y}.png\r\n\r\n";
// MaxZoom=99 is what makes Source4 unusable, as the expected problem text shows.
const std::string kDamaged = "[Source4]\r\nName=four\r\nAddress=http://127.0.0.1:1/four/{z}/{x}/{y}.png\r\nMaxZoom=99\r\n";

TEST(TileSourcesDialog, ClosingWithoutAChangeLeavesADamagedListAsItWas) {
  Sources s;
  const std::string path = TileSourcesPath(s.settings.SettingsPath);
  WriteWholeFile(path, kGood + kDamaged);
  // OK and Escape are each tried on the same file: neither may rewrite it or leave a backup when
  // nothing changed.
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "OK" : "Escape");
    s.dialog->Reload();
    ASSERT_EQ(s.dialog->sourceList()->count(), 4);
    EXPECT_EQ(s.dialog->sourceList()->item(2)->text().toStdString(), "three");
    // A damaged row is listed with a prefix, and selecting it puts its problem in the result
    // label.
    EXPECT_EQ(s.dialog->sourceList()->item(3)->text().toStdString(), "[無法使用] four");
    s.dialog->sourceList()->setCurrentRow(3);
    EXPECT_EQ(s.dialog->testResultLabel()->text().toStdString(), "無法使用: Source4 的最大縮放層級 99");
    // Looking at the damaged source and the others changes nothing.
    s.dialog->sourceList()->setCurrentRow(0);
    if (accept) s.dialog->accept();
    else QTest::keyClick(s.dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(ReadWholeFile(path), kGood + kDamaged);
    EXPECT_FALSE(FileExists(path + ".bak"));
  }
  // A damaged source can be neither tried nor chosen.
  s.dialog->Reload();
  s.dialog->sourceList()->setCurrentRow(3);
  // Choose on a damaged source shows its problem and leaves SV as it was; Test does not start.
  QTest::mouseClick(s.dialog->chooseButton(), Qt::LeftButton);
  EXPECT_EQ(s.seam.messages.back(), "無法使用: Source4 的最大縮放層級 99");
  EXPECT_EQ(s.settings.SV, "http://127.0.0.1:9/old/");
  QTest::mouseClick(s.dialog->testButton(), Qt::LeftButton);
  EXPECT_FALSE(s.dialog->Testing());
  s.dialog->reject();
  EXPECT_EQ(ReadWholeFile(path), kGood + kDamaged);
}

TEST(TileSourcesDialog, SavingAChangeKeepsTheDamagedListAsBackupAndTheDamagedSection) {
  Sources s;
  const std::string path = TileSourcesPath(s.settings.SettingsPath);
  WriteWholeFile(path, kGood + kDamaged);
  s.dialog->Reload();
  s.dialog->sourceList()->setCurrentRow(1);
  s.dialog->noteEdit()->setText("edited");
  s.dialog->accept();
  // Saving a change first copies the old file, damaged section included, to .bak.
  EXPECT_EQ(ReadWholeFile(path + ".bak"), kGood + kDamaged);
  TileSourceListRead read = ReadTileSources(path);
  ASSERT_EQ(read.Sources.size(), 4u);
  EXPECT_EQ(read.Sources[1].Note, "edited");
  EXPECT_EQ(read.Sources[0].Name, "one");
  EXPECT_EQ(read.Sources[2].Name, "three");
  // The damaged section is written back with its problem still attached.
  EXPECT_EQ(read.Sources[3].Problem, "Source4 的最大縮放層級 99") << "still there, still marked";

  // Edited, the damaged source becomes one like the others.
  s.dialog->Reload();
  s.dialog->sourceList()->setCurrentRow(3);
  // A valid maximum zoom clears the problem: the row loses its prefix at once, and the saved list
  // gives no notice.
  s.dialog->maxZoomSpin()->setValue(18);
  EXPECT_EQ(s.dialog->sourceList()->item(3)->text().toStdString(), "four");
  s.dialog->accept();
  read = ReadTileSources(path);
  EXPECT_EQ(read.Notice, "");
  ASSERT_EQ(read.Sources.size(), 4u);
  EXPECT_EQ(read.Sources[3].MaxZoom, 18);
  EXPECT_EQ(read.Sources[3].Address, "http://127.0.0.1:1/four/{z}/{x}/{y}.png");
  // The backup is taken from the file as it was before this save, which still held MaxZoom=99.
  EXPECT_NE(ReadWholeFile(path + ".bak").find("MaxZoom=99"), std::string::npos)
      << "the copy holds the damaged section";
}

}  // namespace
