// The main window at its default size and larger: the controls keep their places at the
// default size, grow without covering one another, and show what they hold. The same tests run
// again at 150 % (QT_SCALE_FACTOR=1.5, see CMakeLists.txt).
#include "RecordingSeam.h"
#include "TempDir.h"
#include "WorkerFixture.h"

#include "app/MainWindow.h"
#include "app/MainWindowPlaces.h"
#include "area/AreaFile.h"
#include "platform/Convert.h"
#include "platform/TextFile.h"
#include "project/ProjectShape.h"
#include "ui/LogView.h"
#include "ui/QtText.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// The window of a program folder whose settings name the test's tile service.
struct Window {
  Window() {
    fx.StartServer();
    std::filesystem::create_directories(program.path() + "ini");
    WriteWholeFile(program.file("ini/config.ini"), "[IniParas]\r\nDefaultPath=" + fx.save.path() +
                                                       "\r\nSV=" + fx.BaseUrl() + "\r\n");
    window = std::make_unique<MainWindow>(seam, program.path());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The client area (below the menu bar, above the status bar) at this size.
  void ResizeClient(QSize client) {
    const QSize frame = window->size() - window->centralWidget()->size();
    window->resize(client + frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->centralWidget()->size() == client; }, 10000))
        << window->centralWidget()->width() << "x" << window->centralWidget()->height();
  }

  WorkerFixture fx;
  TempDir program;
  RecordingSeam seam;
  std::unique_ptr<MainWindow> window;
};

std::string Name(const QWidget* w) {
  std::string text;
  if (auto* l = qobject_cast<const QLabel*>(w)) text = S(l->text());
  if (auto* b = qobject_cast<const QPushButton*>(w)) text = S(b->text());
  if (auto* e = qobject_cast<const QLineEdit*>(w)) text = S(e->text());
  const QRect g = w->geometry();
  return std::string(w->metaObject()->className()) + " \"" + text + "\" at " +
         std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) +
         "x" + std::to_string(g.height());
}

// The window's frames, whose children are its controls (not a control's own parts).
bool IsFrame(const QWidget* w) {
  return w->metaObject() == &QWidget::staticMetaObject || qobject_cast<const QGroupBox*>(w);
}

// Each shown control inside its frame and clear of every shown sibling, down through the frames.
void ExpectNoOverlap(const QWidget* frame) {
  std::vector<const QWidget*> shown;
  for (const QWidget* c : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (c->isVisible() && !c->isWindow()) shown.push_back(c);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(frame->rect().contains(shown[i]->geometry()))
        << Name(shown[i]) << " leaves " << Name(frame);
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
          << Name(shown[i]) << " covers " << Name(shown[j]);
    if (IsFrame(shown[i])) ExpectNoOverlap(shown[i]);
  }
}

// The room an edit has for its text: inside its frame and Qt's margin of 2 on each side.
int TextRoom(QLineEdit* e) {
  const int frameWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
  const QMargins m = e->textMargins();
  return e->contentsRect().width() - 2 * frameWidth - 4 - m.left() - m.right();
}

bool Fits(QLineEdit* e) { return e->fontMetrics().horizontalAdvance(e->text()) <= TextRoom(e); }

// Where the edit paints its cursor, in its own pixels.
int CursorX(QLineEdit* e) {
  return e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}

// The whole text, or its start: the place before its first character is at the left of the
// edit, as painted.
void ExpectWholeOrStart(QLineEdit* e) {
  e->grab();  // a paint scrolls the text to its cursor, as on the screen
  if (Fits(e)) return;
  EXPECT_EQ(e->cursorPosition(), 0) << Name(e);
  EXPECT_LE(CursorX(e), e->contentsRect().left() + e->fontMetrics().averageCharWidth() + 6)
      << Name(e) << " shows its text from its " << CursorX(e) << "th pixel";
}

// A small park whose box edges have every digit a file can give.
const char* kParkGeoJson =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
    R"("geometry":{"type":"Polygon","coordinates":[[[121.45504641829987,25.04587412365478],)"
    R"([121.45604641829987,25.04587412365478],[121.45604641829987,25.04487412365478],)"
    R"([121.45504641829987,25.04487412365478],[121.45504641829987,25.04587412365478]]]}}]})";

TEST(MainWindowGrowth, AtTheDefaultSizeAndLargerNothingOverlapsAndEveryFieldShowsWhatItHolds) {
  Window w;
  MainWindow& f = *w.window;
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {  // the run at another scale is at it
    EXPECT_DOUBLE_EQ(f.devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
  }
  // An imported area fills the coordinates with long values; a job fills the range lines.
  const std::string name = "yangmingshan_national_park_boundary_2024.geojson";
  const std::string file = w.program.file(name);
  WriteWholeFile(file, kParkGeoJson);
  w.seam.fileAnswer = QString::fromStdString(file);
  f.importAreaButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ReadingArea(); }, 120000));
  ASSERT_NE(f.Shape(), nullptr);
  EXPECT_EQ(ReadCoordinate(S(f.leftLongitudeEdit()->text())), 121.45504641829987);
  // Two zooms: the range line names the zoom before six-digit columns and rows.
  f.zoomEdit()->setText("18");
  f.zoomToEdit()->setText("19");
  f.threadCountEdit()->setText("2");
  f.projectNameEdit()->setText("Park");
  f.downloadButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.seam.messages.empty(); }, 120000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !f.SetRunning() && f.Controller().state() == JobController::State::Idle; },
      120000));
  ASSERT_FALSE(f.tileRangeLabel()->text().isEmpty());

  QWidget* client = f.centralWidget();
  const QSize base(places::kClient.Width, places::kClient.Height);
  const struct {
    const char* name;
    QSize client;
  } sizes[] = {{"default", base},
               {"larger", QSize(1400, 1000)},
               {"a little wider", QSize(531, 450)},
               {"default again", base}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    w.ResizeClient(s.client);
    if (s.client == base) {  // the places the manual and the package check know
      EXPECT_EQ(f.downloadButton()->geometry(), QRect(360, 233, 121, 33));
      EXPECT_EQ(f.leftLongitudeEdit()->geometry(), QRect(99, 16, 106, 21));
      EXPECT_EQ(f.logView()->geometry(), QRect(0, 285, 496, 149));
    }
    ExpectNoOverlap(client);
    for (QLineEdit* e : client->findChildren<QLineEdit*>()) ExpectWholeOrStart(e);
    // The log takes all the height the fields leave; the controls at the right edge keep
    // their distance to it.
    EXPECT_EQ(f.logView()->geometry(), QRect(0, 285, s.client.width(), s.client.height() - 285));
    const int grown = s.client.width() - base.width();
    EXPECT_EQ(f.downloadButton()->geometry().right(), 480 + grown);
    EXPECT_EQ(f.openProjectButton()->geometry().right(), 482 + grown);
    EXPECT_EQ(f.chooseFolderButton()->geometry().right(), 448 + grown);
    EXPECT_EQ(f.clearAreaButton()->geometry().right(), 465 + grown);
    EXPECT_EQ(f.leftLongitudeEdit()->width(), 106 + grown / 2);
    EXPECT_EQ(f.saveFolderEdit()->width(), 302 + grown);
    // The area file's name is cut to its label, whole when there is room.
    QLabel* area = f.areaNameLabel();
    EXPECT_LE(area->fontMetrics().horizontalAdvance(area->text()), area->width()) << Name(area);
    if (s.client.width() >= 1000) {
      EXPECT_EQ(S(area->text()), name);
    } else if (s.client == base) {
      EXPECT_NE(S(area->text()), name);
    }
    // A line too long for its place is cut before the download button and whole in its
    // tooltip; the range line is, at the default size.
    for (QLabel* l : {f.tileRangeLabel(), f.tileCountLabel(), f.projectSourceLabel()}) {
      EXPECT_LT(l->geometry().right(), f.downloadButton()->geometry().left()) << Name(l);
      if (l->fontMetrics().horizontalAdvance(l->text()) > l->width()) {
        EXPECT_EQ(S(l->toolTip()), S(l->text())) << Name(l);
      }
    }
    const int rangeWide =
        f.tileRangeLabel()->fontMetrics().horizontalAdvance(f.tileRangeLabel()->text());
    if (s.client == base) {
      EXPECT_GT(rangeWide, f.tileRangeLabel()->width()) << Name(f.tileRangeLabel());
    } else if (s.client.width() >= 1000) {
      EXPECT_LE(rangeWide, f.tileRangeLabel()->width()) << Name(f.tileRangeLabel());
    }
  }
  // Wide enough, every coordinate shows whole.
  w.ResizeClient(QSize(1400, 1000));
  for (QLineEdit* e : {f.leftLongitudeEdit(), f.rightLongitudeEdit(), f.topLatitudeEdit(),
                       f.bottomLatitudeEdit()}) {
    e->grab();
    EXPECT_TRUE(Fits(e)) << Name(e) << " in " << TextRoom(e);
  }
}

TEST(MainWindowGrowth, TheDefaultSizeIsTheSmallestAndTheStartOfASetTextShows) {
  Window w;
  MainWindow& f = *w.window;
  const QSize opened = f.size();
  EXPECT_EQ(f.centralWidget()->size(), QSize(places::kClient.Width, places::kClient.Height));
  f.resize(300, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.size() == opened; }, 10000))
      << f.width() << "x" << f.height();
  EXPECT_EQ(f.centralWidget()->size(), QSize(places::kClient.Width, places::kClient.Height));

  // A value put into a field shows from its start, typed text from where it is typed.
  QLineEdit* edit = f.leftLongitudeEdit();
  const QString value = "121.45504641829987121.45504641829987";
  edit->setText(value);
  EXPECT_EQ(edit->text(), value);  // the full value stays for the job
  ASSERT_FALSE(Fits(edit));
  ExpectWholeOrStart(edit);
  edit->setFocus();
  edit->end(false);
  QTest::keyClicks(edit, "5");
  EXPECT_EQ(edit->cursorPosition(), value.size() + 1);
  edit->grab();
  EXPECT_GT(CursorX(edit), TextRoom(edit) / 2) << "the typed end in view";
}

}  // namespace
