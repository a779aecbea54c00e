// The viewer window at its opening size and larger, at 100 % and 150 % text: every action
// shows in its toolbar row, nothing overlaps, and the status line shows a tile's facts.
#include "MapScene.h"
#include "MapWidget.h"
#include "ProjectAges.h"
#include "RecordingSeam.h"
#include "StatusField.h"
#include "TempDir.h"
#include "ViewerImages.h"
#include "ViewerWindow.h"

#include "facts/TileFactsStore.h"
#include "platform/Convert.h"
#include "project/ProjectFile.h"
#include "tiles/TileGrid.h"
#include "ui/FormControls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <filesystem>
#include <memory>

using namespace quorvane;

namespace {

// The window's size and its text's pixels: 13 as the window sets it, 20 for 150 %.
struct Look {
  QSize size;
  int pixels;
};
const Look kLooks[] = {{{1024, 768}, 13}, {{1024, 768}, 20}, {{1600, 1000}, 13}, {{1600, 1000}, 20}};

std::string Name(const Look& l) {
  return std::to_string(l.size.width()) + "x" + std::to_string(l.size.height()) + " at " + std::to_string(l.pixels) + " px";
}

// A viewer of a program folder of its own, against no tile service.
struct Viewer {
  explicit Viewer(const std::string& defaultPath) {
    std::filesystem::create_directories(program.path() + "ini");
    std::filesystem::create_directories(program.path() + "blankimg");
    WriteWholeFile(program.file("blankimg/blank.jpg"), BlankBytes());
    WriteWholeFile(program.file("ini/config.ini"), "[IniParas]\r\nDefaultPath=" + defaultPath +
                                                       "\r\nSV=http://127.0.0.1:1/kh?t=\r\nDefaultZoom=15\r\n");
    window = std::make_unique<ViewerWindow>(seam, program.path());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The window at a size and text size, laid out.
  void Take(const Look& l) {
    window->setFont(FormFont("細明體", l.pixels));
    window->resize(l.size);
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }
  void MoveTo(QPointF at) {
    MapWidget* map = window->Map();
    QMouseEvent e(QEvent::MouseMove, at, map->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(map, &e);
  }

  TempDir program;
  RecordingSeam seam;
  std::unique_ptr<ViewerWindow> window;
};

// A widget's place in the window's coordinates.
QRect InWindow(const QWidget* w, const QWidget* window) {
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// The visible widgets of both toolbars (buttons, the zoom label, separators), and that no
// two of them share a pixel.
void ExpectNoOverlap(const ViewerWindow& w, const std::string& look) {
  std::vector<std::pair<QRect, QString>> placed;
  for (QToolBar* bar : {w.ProjectBar(), w.MapBar()})
    for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible() && !child->isWindow())
        placed.push_back({InWindow(child, &w), child->metaObject()->className() + QString(" ") +
                                                   (qobject_cast<QToolButton*>(child)
                                                        ? qobject_cast<QToolButton*>(child)->text()
                                                        : child->objectName())});
  EXPECT_GE(placed.size(), 14u) << look;
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = i + 1; j < placed.size(); ++j)
      EXPECT_FALSE(placed[i].first.intersects(placed[j].first))
          << look << ": " << placed[i].second.toStdString() << " and " << placed[j].second.toStdString();
}

TEST(ViewerLayout, EveryActionShowsInItsToolbarRowAtTheOpeningSizeAndLargerAt100And150Percent) {
  TempDir save;
  Viewer v(save.path());
  ViewerWindow& w = *v.window;
  // The ones a user needs most, and the rest of them.
  const std::vector<QAction*> actions = {
      w.UpdateAction(),     w.DownloadAction(),    w.DrawAction(),       w.ImportAction(),
      w.OpenProjectAction(), w.RepairAction(),     w.MapModeAction(),    w.FitAction(),
      w.StateLayerAction(), w.AgeLayerAction(),    w.ZoomInAction(),     w.ZoomOutAction()};
  for (const Look& look : kLooks) {
    v.Take(look);
    const std::string name = Name(look);
    ASSERT_EQ(w.size(), look.size) << name;  // no row makes the window wider than asked
    for (QToolBar* bar : {w.ProjectBar(), w.MapBar()}) {
      ASSERT_TRUE(bar->isVisible()) << name;
      EXPECT_TRUE(w.rect().contains(InWindow(bar, &w))) << name;
      // QToolBar's own overflow button: shown only when a row hides some of its actions.
      const auto* more = bar->findChild<QWidget*>("qt_toolbar_ext_button");
      EXPECT_TRUE(more == nullptr || !more->isVisible()) << name << " " << bar->windowTitle().toStdString();
    }
    // Two rows, one above the other.
    EXPECT_FALSE(InWindow(w.ProjectBar(), &w).intersects(InWindow(w.MapBar(), &w))) << name;
    for (QAction* a : actions) {
      QToolBar* bar = w.ProjectBar()->widgetForAction(a) ? w.ProjectBar() : w.MapBar();
      QWidget* button = bar->widgetForAction(a);
      ASSERT_NE(button, nullptr) << name << " " << a->text().toStdString();
      EXPECT_TRUE(button->isVisible()) << name << " " << a->text().toStdString();
      EXPECT_TRUE(bar->rect().contains(button->geometry()))
          << name << " " << a->text().toStdString() << " at " << button->geometry().x() << "+"
          << button->geometry().width() << " in " << bar->width();
    }
    EXPECT_TRUE(w.MapBar()->rect().contains(w.ZoomLabel()->geometry())) << name;
    EXPECT_TRUE(w.ZoomLabel()->isVisible()) << name;
    ExpectNoOverlap(w, name);
  }
}

TEST(ViewerLayout, TheStatusLineShowsATilesTimeETagAndSizeWholeAndAnyCutTextInItsTooltip) {
  const long long now = QDateTime::currentSecsSinceEpoch();
  TempDir save;
  // A project of zoom 13, two tiles: one with short facts, one with the longest tag shown.
  const TileRange range{6860, 6861, 4684, 4684};
  const std::string path = save.file("Facts.vexa");
  WriteNewProjectFile(path, {"1", "2", "3", "0", "13", "1", save.path(), "Facts.vexa"}, 13, range, 1);
  std::filesystem::create_directories(save.file("Facts"));
  for (int x = 6860; x <= 6861; ++x) WriteWholeFile(TileFileName(save.file("Facts/"), x, 4684), JpegTile(x, 4684, 13));
  {
    auto store = TileFactsStore::Open(save.file("Facts.tiles.sqlite"), TileFactsStore::Mode::ReadWrite);
    ASSERT_TRUE(store) << store.error().Message;
    (*store)->Put({{6860, 4684, {"\"fresh\"", 0, now, 20480, std::string(16, 'h')}},
                   {6861, 4684, {"\"" + std::string(60, 'e') + "\"", 0, now, 5000, std::string(16, 'h')}}});
  }
  const std::string minutes = QDateTime::fromSecsSinceEpoch(now).toString("yyyy-MM-dd HH:mm").toStdString();
  const std::string fresh = "圖塊: 6860_4684.jpg (已存)  下載時間 " + minutes + "  ETag \"fresh\"  大小 20.0 KB";

  Viewer v(save.path());
  ViewerWindow& w = *v.window;
  EXPECT_FALSE(w.TileLabel()->isVisible());  // no project, no row for its tiles
  v.seam.fileAnswer = QString::fromStdString(path);
  w.OpenProjectAction()->trigger();
  ASSERT_TRUE(w.Scene().HasProject());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return w.Scene().TileStates()->ScanComplete() && w.Scene().Ages()->Current() && !w.Scene().Ages()->Reading(); },
      30000));
  w.Scene().onChanged();  // the status line as the next scan tick shows it
  EXPECT_EQ(w.TileLabel()->textFormat(), Qt::PlainText);

  for (const Look& look : kLooks) {
    v.Take(look);
    const std::string name = Name(look);
    ASSERT_EQ(w.size(), look.size) << name;
    w.Scene().CenterOn((6860 + 1.0) / 8192, (8192 - 4684 - 0.5) / 8192, 13);
    v.MoveTo(w.Scene().View().TileRect({13, 6860, 4684}).center());
    v.Settle();
    StatusField* tile = w.TileLabel();
    ASSERT_TRUE(tile->isVisible()) << name;
    EXPECT_EQ(tile->text().toStdString(), fresh) << name;
    EXPECT_EQ(tile->Shown().toStdString(), fresh) << name;  // whole, not cut
    // The place beside the counts and the source: whole at 100 %, its start at 150 %.
    EXPECT_EQ(w.CursorLabel()->Shown().left(4).toStdString(), "經度: ") << name;
    if (look.pixels == 13) {
      EXPECT_EQ(w.CursorLabel()->Shown(), w.CursorLabel()->text()) << name;
    }
    // Every field inside the status line, none over another.
    const QRect line = InWindow(w.statusBar(), &w);
    const std::vector<StatusField*> fields = {w.CursorLabel(), tile, w.CountsLabel(), w.SourceLabel()};
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_TRUE(line.contains(InWindow(fields[i], &w))) << name << " field " << i;
      for (size_t j = i + 1; j < fields.size(); ++j)
        EXPECT_FALSE(InWindow(fields[i], &w).intersects(InWindow(fields[j], &w))) << name << " fields " << i << ", " << j;
    }
    EXPECT_EQ(w.CountsLabel()->Shown().toStdString(), "已存: 2  空白: 0  缺少: 0  共: 2") << name;
  }

  // Narrower than its text, a field gives up its end, not the window's width, and its
  // tooltip holds the whole text.
  v.Take({{640, 600}, 13});
  ASSERT_EQ(w.width(), 640);
  w.Scene().CenterOn((6861 + 0.5) / 8192, (8192 - 4684 - 0.5) / 8192, 13);
  v.MoveTo(w.Scene().View().TileRect({13, 6861, 4684}).center());
  v.Settle();
  StatusField* tile = w.TileLabel();
  const std::string whole = tile->text().toStdString();
  ASSERT_NE(whole.find("ETag \"eeee"), std::string::npos) << whole;
  ASSERT_NE(whole.find("大小 4.9 KB"), std::string::npos) << whole;
  const QString shown = tile->Shown();
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(tile->text().startsWith(shown.chopped(1))) << shown.toStdString();
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), tile->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(tile, &help);
  EXPECT_EQ(QToolTip::text().toStdString(), whole);
  QToolTip::hideText();
}

}  // namespace
