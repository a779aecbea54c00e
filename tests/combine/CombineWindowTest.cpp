#include "CombineFixture.h"
#include "HostileTiles.h"

#include "combine/CombineSeam.h"
#include "combine/CombineTexts.h"
#include "project/ProjectSet.h"
#include "combine/CombineWindow.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <gdal_priv.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// Answers every question at once and remembers what was asked.
class RecordingSeam : public CombineSeam {
public:
  Lines messages, questions;
  std::deque<bool> answers;  // for Ask, in order; no answer left means no
  QString openAnswer, saveAnswer;
  QString openTitle, openFilter, openFolder;

  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
  void ShowError(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
  QString ChooseOpenFile(QWidget*, const QString& title, const QString& filter,
                         const QString& folder) override {
    openTitle = title, openFilter = filter, openFolder = folder;
    return openAnswer;
  }
  // Several files at once: openAnswers when set, else the one openAnswer.
  QStringList openAnswers;
  QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QString& filter,
                              const QString& folder) override {
    const QString one = ChooseOpenFile(parent, title, filter, folder);
    if (!openAnswers.isEmpty()) return openAnswers;
    return one.isEmpty() ? QStringList() : QStringList{one};
  }
  QString ChooseSaveFile(QWidget*, const QString&, const QString&, const QString&) override {
    return saveAnswer;
  }
  bool Ask(QWidget*, const QString& text) override {
    questions.push_back(text.toStdString());
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The window in a program folder of its own: settings naming the projects' folder as the
// default, and the blank picture.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(program.path() + "ini");
    std::filesystem::create_directories(program.path() + "blankimg");
    WriteWholeFile(program.file("ini/config.ini"), "[IniParas]\r\nDefaultPath=" + projects.path() + "\r\n");
    WriteWholeFile(program.file("blankimg/blank.jpg"), ReadWholeFile(BlankPath()));
    window = std::make_unique<CombineWindow>(seam, program.path());
    window->show();
  }
  void TearDown() override {
    window.reset();
  }

  void Open(const std::string& path) {
    seam.openAnswer = Q(path);
    QTest::mouseClick(Form().openButton(), Qt::LeftButton);
  }
  void WaitForMessage(size_t n = 1) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return seam.messages.size() >= n; }, 120000));
  }
  void Press() { QTest::mouseClick(Form().combineButton(), Qt::LeftButton); }
  const CombineForm& Form() const { return window->Form(); }

  TempDir program, projects, out;
  RecordingSeam seam;
  std::unique_ptr<CombineWindow> window;
};

TEST_F(WindowTest, OpensCountsAndCombinesAPart) {
  const TestProject p = MakeProject(projects.path(), "Win.vexa", {24, 27, 17, 19}, 5, {{25, 18}}, {{26, 19}});
  Open(p.Path);
  EXPECT_EQ(seam.openTitle.toStdString(), texts::kOpenTitle);
  EXPECT_EQ(seam.openFilter.toStdString(), "VEXA 工程(*.vexa);;VEXA 專案組(*.vexaset)");
  EXPECT_EQ(seam.openFolder.toStdString(), projects.path());
  ASSERT_TRUE(seam.messages.empty()) << seam.messages[0];
  EXPECT_EQ(Form().projectEdit()->text().toStdString(), p.Path);
  EXPECT_EQ(Form().rangeLabel()->text().toStdString(), "欄 24 到 27，列 17 到 19(4 欄 × 3 列)");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Counting(); }, 60000));
  EXPECT_EQ(Form().censusLabel()->text().toStdString(), "有圖像 10，空白 1，缺少 1");
  EXPECT_EQ(Form().outputEdit()->text().toStdString(), projects.path() + "Win.tif");
  EXPECT_FALSE(Form().minZoomSpin()->isEnabled()) << "only for the tile sets";

  // Columns 25..26 and rows 18..19: the part with both holes.
  QTest::mouseClick(Form().columnsRowsRadio(), Qt::LeftButton);
  ASSERT_TRUE(Form().columnsRowsRadio()->isChecked());
  Form().minColumnSpin()->setValue(25);
  Form().maxColumnSpin()->setValue(26);
  Form().minRowSpin()->setValue(18);
  EXPECT_EQ(Form().selectionLabel()->text().toStdString(), "選取 2 欄 × 2 列 = 4 個圖塊，512 × 512 像素");
  // The same part in degrees: a rectangle inside those tiles touches just them.
  QTest::mouseClick(Form().degreesRadio(), Qt::LeftButton);
  Form().leftEdit()->setText(QString::number(double(TileXToLongitude(25.2, 5)), 'f', 6));
  Form().rightEdit()->setText(QString::number(double(TileXToLongitude(26.8, 5)), 'f', 6));
  Form().topEdit()->setText(QString::number(double(TileYToLatitude(19.8, 5)), 'f', 6));
  Form().bottomEdit()->setText(QString::number(double(TileYToLatitude(18.2, 5)), 'f', 6));
  EXPECT_EQ(Form().selectionLabel()->text().toStdString(), "選取 2 欄 × 2 列 = 4 個圖塊，512 × 512 像素");
  Form().leftEdit()->setText("west");
  EXPECT_EQ(Form().selectionLabel()->text().toStdString(), texts::kBadDegrees);
  EXPECT_FALSE(Form().combineButton()->isEnabled());
  QTest::mouseClick(Form().columnsRowsRadio(), Qt::LeftButton);
  // A name that follows the format.
  Form().formatCombo()->setCurrentIndex(2);
  EXPECT_EQ(Form().outputEdit()->text().toStdString(), projects.path() + "Win.png");
  Form().formatCombo()->setCurrentIndex(0);
  const std::string path = out.file("part.tif");
  Form().outputEdit()->setText(Q(path));
  Press();
  EXPECT_TRUE(window->Running());
  EXPECT_FALSE(Form().combineButton()->isEnabled());
  EXPECT_TRUE(Form().cancelButton()->isEnabled());
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::Done(path)});
  EXPECT_EQ(Form().progressBar()->value(), 1000);
  EXPECT_TRUE(Form().combineButton()->isEnabled());
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  EXPECT_EQ(f.ds->GetRasterXSize(), 512);
  EXPECT_EQ(f.ds->GetRasterYSize(), 512);
  double gt[6];
  f.ds->GetGeoTransform(gt);
  EXPECT_NEAR(gt[0], MetresX(EdgesFromList(p.Names.ListPath(), 25, 19).West), 1e-3);
  EXPECT_NEAR(gt[3], MetresY(EdgesFromList(p.Names.ListPath(), 25, 19).North), 1e-3);
  const auto mask = ReadMask(f.ds, 0, 256, 256, 256);  // 25_18, missing
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), 256 * 256);
}

// Every output of the list, in the list's order: the name follows the format, the lowest
// zoom is offered where lower levels are made, and a GeoPackage chosen there is made.
TEST_F(WindowTest, OffersEveryFormat) {
  const TestProject p = MakeProject(projects.path(), "List.vexa", {24, 25, 18, 19}, 5, {{25, 18}});
  Open(p.Path);
  // Formats that share an extension propose names of their own: a second output of the
  // project never offers to overwrite the first.
  const struct {
    OutputFormat format;
    const char* extension;
    bool minZoom;
  } formats[] = {
      {OutputFormat::GeoTiff, ".tif", false},    {OutputFormat::Jpeg, ".jpg", false},
      {OutputFormat::Png, ".png", false},        {OutputFormat::Mbtiles, ".mbtiles", true},
      {OutputFormat::GeoPackage, ".gpkg", true}, {OutputFormat::Cog, "_cog.tif", false},
      {OutputFormat::Kmz, ".kmz", false},        {OutputFormat::KmzGarmin, "_garmin.kmz", false},
      {OutputFormat::OsmandSqlite, ".sqlitedb", true},
      {OutputFormat::RmapsSqlite, "_rmaps.sqlitedb", true},
      {OutputFormat::Pmtiles, ".pmtiles", true},
  };
  ASSERT_EQ(Form().formatCombo()->count(), int(std::size(formats)));
  for (int i = 0; i < Form().formatCombo()->count(); ++i) {
    Form().formatCombo()->setCurrentIndex(i);
    EXPECT_EQ(window->Format(), formats[i].format) << i;
    EXPECT_EQ(Form().outputEdit()->text().toStdString(),
              projects.path() + "List" + formats[i].extension) << i;
    EXPECT_EQ(Form().minZoomSpin()->isEnabled(), formats[i].minZoom) << i;
    // OziExplorer's calibration goes beside pictures only.
    EXPECT_EQ(Form().oziMapCheck()->isEnabled(), !IsTileSet(formats[i].format)) << i;
  }
  // A PNG with its .map beside it.
  Form().formatCombo()->setCurrentIndex(2);
  Form().oziMapCheck()->setChecked(true);
  const std::string png = out.file("list.png");
  Form().outputEdit()->setText(Q(png));
  Press();
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::Done(png)});
  EXPECT_EQ(ReadWholeFile(out.file("list.map")).rfind("OziExplorer Map Data File Version 2.2\r\nlist\r\nlist.png\r\n", 0), 0u);
  seam.messages.clear();
  Form().formatCombo()->setCurrentIndex(4);
  Form().minZoomSpin()->setValue(4);
  const std::string path = out.file("list.gpkg");
  Form().outputEdit()->setText(Q(path));
  Press();
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::Done(path)});
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  EXPECT_STREQ(f.ds->GetDriver()->GetDescription(), "GPKG");
  EXPECT_EQ(f.ds->GetRasterXSize(), 512);
  EXPECT_EQ(f.ds->GetRasterBand(1)->GetOverviewCount(), 1);  // zoom 4
  const auto mask = ReadMask(f.ds, 256, 256, 256, 256);  // 25_18, missing
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), 256 * 256);
}

TEST_F(WindowTest, AsksBeforeReplacing) {
  const TestProject p = MakeProject(projects.path(), "Again.vexa", {24, 25, 18, 19}, 5);
  Open(p.Path);
  const std::string path = out.file("map.tif");
  WriteWholeFile(path, "older");
  Form().outputEdit()->setText(Q(path));
  seam.answers = {false};
  Press();
  EXPECT_EQ(seam.questions, Lines{texts::AskReplace(path)});
  EXPECT_FALSE(window->Running());
  EXPECT_TRUE(seam.messages.empty());
  EXPECT_EQ(ReadWholeFile(path), "older");
  seam.answers = {true};
  Press();
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::Done(path)});
  EXPECT_EQ(Entries(out.path()), Lines{"map.tif"});
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  EXPECT_EQ(f.ds->GetRasterXSize(), 512);
}

// Too wide for JPEG: the window says so and offers GeoTIFF.
TEST_F(WindowTest, OffersGeoTiffWhenTooBigForJpeg) {
  WriteWholeFile(projects.file("Wide.vexa"),
                 "[Zoom]\r\nZoom=10\r\n[XY]\r\nMinX=0\r\nMinY=5\r\nMaxX=256\r\nMaxY=5\r\n");
  std::filesystem::create_directory(projects.file("Wide"));
  Open(projects.file("Wide.vexa"));
  Form().formatCombo()->setCurrentIndex(1);
  const std::string path = out.file("wide.jpg");
  Form().outputEdit()->setText(Q(path));
  const std::string question = texts::AskGeoTiff("JPEG", 257 * 256, 256);
  Press();
  EXPECT_EQ(seam.questions, Lines{question});
  EXPECT_EQ(Form().formatCombo()->currentIndex(), 1) << "no: nothing changes";
  EXPECT_FALSE(window->Running());
  seam.answers = {true};
  Press();
  EXPECT_EQ(seam.questions, (Lines{question, question}));
  EXPECT_EQ(Form().formatCombo()->currentIndex(), 0);
  EXPECT_EQ(Form().outputEdit()->text().toStdString(), out.file("wide.tif"));
  WaitForMessage();
  // The folder holds no tile, so there is nothing to write.
  EXPECT_EQ(seam.messages, Lines{texts::kNoImages});
  EXPECT_EQ(Entries(out.path()), Lines{});
}

// Cancel in the middle of the work: the window says so and leaves no file. A project of
// 16384 tiles (one tile linked into every place) is still being combined when the progress
// bar first moves.
TEST_F(WindowTest, CancelLeavesNoFile) {
  const TestProject p = MakeLinkedProject(projects.path(), "Large.vexa", {200, 327, 200, 327}, 9);
  Open(p.Path);
  const std::string path = out.file("large.tif");
  Form().outputEdit()->setText(Q(path));
  Press();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form().progressBar()->value() > 0; }, 60000));
  ASSERT_TRUE(window->Running());
  QTest::mouseClick(Form().cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(Form().cancelButton()->isEnabled());
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::kCancelled});
  EXPECT_EQ(Entries(out.path()), Lines{});
  EXPECT_FALSE(window->Running());
  EXPECT_TRUE(Form().combineButton()->isEnabled());
  EXPECT_EQ(Form().progressBar()->value(), 0);
}

// Tiles that no picture comes from (a pipe, a 3 GB file, pictures claiming huge sizes) are
// counted as unreadable when the project is opened, without waiting on the pipe, and the
// combine leaves them transparent and says how many.
TEST_F(WindowTest, UnreadableTilesAreCountedAndLeftOut) {
  const TestProject p = MakeProject(projects.path(), "Hostile.vexa", {24, 27, 17, 19}, 5);
  const auto& kinds = HostileTiles();
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string tile = p.TilePath(24 + int(i % 4), 19 - int(i / 4));
    unlink(tile.c_str());
    kinds[i].make(tile);
  }
  Open(p.Path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Counting(); }, 60000));
  // The census tells what it can from the folder alone: the pipe and the 3 GB file.
  EXPECT_EQ(Form().censusLabel()->text().toStdString(), "有圖像 10，空白 0，缺少 0，無法讀取 2");
  EXPECT_NE(Form().zoomLabel()->text().toStdString().find("256 × 256"), std::string::npos)
      << Form().zoomLabel()->text().toStdString();
  const std::string path = out.file("hostile.tif");
  Form().outputEdit()->setText(Q(path));
  Press();
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::Done(path) + "\n" + texts::Unreadable(long(kinds.size()))});
  EXPECT_EQ(Entries(out.path()), Lines{"hostile.tif"});
}

TEST_F(WindowTest, RefusesWhatIsNotAProject) {
  WriteWholeFile(projects.file("notes.vexa"), "milk\r\n");
  Open(projects.file("notes.vexa"));
  EXPECT_EQ(seam.messages, Lines{"不是專案檔案:\n" + projects.file("notes.vexa") +
                                 "\n找不到縮放層級 ([Zoom] Zoom)."});
  EXPECT_TRUE(Form().projectEdit()->text().isEmpty());
  EXPECT_FALSE(Form().combineButton()->isEnabled());
  seam.openAnswer.clear();  // a cancelled dialog changes nothing
  QTest::mouseClick(Form().openButton(), Qt::LeftButton);
  EXPECT_EQ(seam.messages.size(), 1u);
}

// A path typed in the project field opens with Enter; one that is no project is said and
// the field goes back to the project shown.
TEST_F(WindowTest, APathTypedInTheProjectFieldOpensWithEnter) {
  const TestProject p = MakeProject(projects.path(), "Typed.vexa", {26, 27, 17, 18}, 5, {}, {});
  QLineEdit* field = Form().projectEdit();
  EXPECT_FALSE(field->isReadOnly());
  field->setText(Q("  " + p.Path + " "));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text().toStdString(), p.Path);
  EXPECT_TRUE(seam.messages.empty());
  EXPECT_NE(Form().rangeLabel()->text().toStdString().find("欄 26 到 27"), std::string::npos);

  WriteWholeFile(projects.file("notes.vexa"), "milk\r\n");
  field->setText(Q(projects.file("notes.vexa")));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(seam.messages.size(), 1u);
  EXPECT_TRUE(seam.messages[0].starts_with("不是專案檔案:\n" + projects.file("notes.vexa")));
  EXPECT_EQ(field->text().toStdString(), p.Path);
  EXPECT_NE(Form().rangeLabel()->text().toStdString().find("欄 26 到 27"), std::string::npos);
}

// A set file opened in the window: shown as its top zoom, combined whole into one tile set
// with each zoom from its own project; a picture of it refused with its message.
TEST_F(WindowTest, OpensASetAndCombinesEveryZoom) {
  const TestProject z5 = MakeProject(projects.path(), "Trip_z5.vexa", {24, 25, 18, 19}, 5);
  const TestProject z4 = MakeProject(projects.path(), "Trip_z4.vexa", {12, 12, 9, 9}, 4);
  const std::string set = projects.file("Trip.vexaset");
  ASSERT_TRUE(WriteProjectSet(set, {"Trip_z4.vexa", "Trip_z5.vexa"}));
  Open(set);
  ASSERT_TRUE(seam.messages.empty()) << seam.messages[0];
  EXPECT_EQ(Form().zoomLabel()->text().toStdString(), "縮放: 4 到 5(2 個專案)，圖塊 256 × 256 像素");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Counting(); }, 60000));
  EXPECT_EQ(Form().censusLabel()->text().toStdString(), "有圖像 5，空白 0，缺少 0");
  EXPECT_FALSE(Form().columnsRowsRadio()->isEnabled());
  EXPECT_FALSE(Form().degreesRadio()->isEnabled());
  // A picture is of one zoom.
  Press();
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::OneProjectOnly("GeoTIFF")});
  seam.messages.clear();
  Form().formatCombo()->setCurrentIndex(3);  // MBTiles
  EXPECT_EQ(Form().outputEdit()->text().toStdString(), projects.path() + "Trip.mbtiles");
  EXPECT_EQ(Form().minZoomSpin()->value(), 4);
  const std::string path = out.file("trip.mbtiles");
  Form().outputEdit()->setText(Q(path));
  Press();
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::Done(path) + "\n" + texts::Stored(5, 5)});
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  EXPECT_EQ(f.ds->GetRasterBand(1)->GetOverviewCount(), 1);
  // The zoom 4 level is the project's own tile, not the one scaled down from zoom 5.
  GDALDataset* level = f.ds->GetRasterBand(1)->GetOverview(0)->GetDataset();
  EXPECT_LT(MeanAbsDifference(ReadRgb(level, 0, 0, 256, 256), DecodedTile(z4.TilePath(12, 9))), 0.5);

  // Two project files chosen at once: the same.
  seam.openAnswers = {Q(z5.Path), Q(z4.Path)};
  QTest::mouseClick(Form().openButton(), Qt::LeftButton);
  ASSERT_TRUE(seam.messages.size() == 1) << seam.messages.back();
  EXPECT_EQ(Form().zoomLabel()->text().toStdString(), "縮放: 4 到 5(2 個專案)，圖塊 256 × 256 像素");
}

}  // namespace

// A project of another grid: the window names the grid and makes a GeoTIFF in the grid's
// own system (the Web Mercator tile sets warp it: WarpsAnotherGridWithTheLevelsAndResampling...).
TEST_F(WindowTest, NamesAnotherGridAndWritesItsPictureInItsOwnSystem) {
  const TileMatrixSet grid = *WellKnownGrid("WorldCRS84Quad");
  const TestProject p = MakeGridProject(projects.path(), "Geo.vexa", grid, 2, {1, 3, 1, 2}, 256);
  Open(p.Path);
  ASSERT_TRUE(seam.messages.empty()) << seam.messages[0];
  EXPECT_NE(Form().zoomLabel()->text().toStdString().find("網格: " + GridLabel(grid)), std::string::npos)
      << Form().zoomLabel()->text().toStdString();
  // The degrees shown are the tiles' own edges: 45 degrees a tile at level 2.
  EXPECT_DOUBLE_EQ(Form().leftEdit()->text().toDouble(), -135);
  EXPECT_DOUBLE_EQ(Form().rightEdit()->text().toDouble(), 0);
  EXPECT_DOUBLE_EQ(Form().topEdit()->text().toDouble(), 45);
  EXPECT_DOUBLE_EQ(Form().bottomEdit()->text().toDouble(), -45);
  EXPECT_TRUE(Entries(out.path()).empty());
  seam.messages.clear();
  Form().formatCombo()->setCurrentIndex(0);
  const std::string path = out.file("geo.tif");
  Form().outputEdit()->setText(Q(path));
  Press();
  WaitForMessage();
  EXPECT_EQ(seam.messages, Lines{texts::Done(path)});
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  double gt[6];
  ASSERT_EQ(f.ds->GetGeoTransform(gt), CE_None);
  EXPECT_NEAR(gt[0], -135, 1e-9);
  EXPECT_NEAR(gt[3], 45, 1e-9);
  EXPECT_NEAR(gt[1], 45.0 / 256, 1e-12);
}

namespace {

// A project of another grid into a Web Mercator tile set: the levels field (with the
// automatic levels offered) and the resampling box take the place of the lowest zoom, a
// wrong levels text is refused, and the outcome says the levels and resampling used.
TEST_F(WindowTest, WarpsAnotherGridWithTheLevelsAndResamplingChosen) {
  const TestProject p = MakeGridProject(projects.path(), "Deg.vexa", *WellKnownGrid("WorldCRS84Quad"), 9,
                                        {856, 858, 326, 328}, 256);
  Open(p.Path);
  ASSERT_TRUE(seam.messages.empty()) << seam.messages[0];
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Counting(); }, 60000));
  Form().formatCombo()->setCurrentIndex(0);
  EXPECT_FALSE(Form().levelsEdit()->isEnabled()) << "a picture keeps the grid";
  EXPECT_FALSE(Form().resamplingCombo()->isEnabled());
  Form().formatCombo()->setCurrentIndex(3);  // MBTiles
  EXPECT_TRUE(Form().levelsEdit()->isEnabled());
  EXPECT_TRUE(Form().resamplingCombo()->isEnabled());
  EXPECT_FALSE(Form().minZoomSpin()->isEnabled());
  EXPECT_EQ(Form().levelsEdit()->placeholderText().toStdString(), "自動(10-10)");
  EXPECT_EQ(Form().resamplingCombo()->currentText().toStdString(), "bilinear");
  const std::string path = out.file("deg.mbtiles");
  Form().outputEdit()->setText(Q(path));
  Form().levelsEdit()->setText("10-9");
  Press();
  EXPECT_EQ(seam.messages, Lines{texts::kBadLevels});
  EXPECT_FALSE(window->Running());
  seam.messages.clear();
  Form().levelsEdit()->setText("9-10");
  Form().resamplingCombo()->setCurrentIndex(4);
  Press();
  WaitForMessage();
  ASSERT_EQ(seam.messages.size(), 1u);
  EXPECT_EQ(seam.messages[0].rfind(texts::Done(path) + "\nlevels 9-10, resampling average\n", 0), 0u)
      << seam.messages[0];
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A Web Mercator project is copied as it is: no levels, no resampling to choose.
TEST_F(WindowTest, WebMercatorProjectHasNoWarpChoices) {
  const TestProject p = MakeProject(projects.path(), "Merc.vexa", {24, 25, 18, 19}, 5);
  Open(p.Path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Counting(); }, 60000));
  Form().formatCombo()->setCurrentIndex(3);
  EXPECT_TRUE(Form().minZoomSpin()->isEnabled());
  EXPECT_FALSE(Form().levelsEdit()->isEnabled());
  EXPECT_FALSE(Form().resamplingCombo()->isEnabled());
}

}  // namespace
