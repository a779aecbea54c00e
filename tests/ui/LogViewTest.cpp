/*
 * Treats the log view as a window over the newest lines: appended batches keep at most the
 * constructor's count, Clear empties it, and the view follows the bottom only while the scroll bar
 * is there. A long line widens the horizontal scroll range, and Copy puts the selected rows on the
 * clipboard in row order. Numbered and Joined make the "line N" lines and the text that Text() is
 * expected to return.
 */
#include "ui/LogView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>

using namespace quorvane;

namespace {

std::vector<QString> Numbered(int from, int count) {
  std::vector<QString> lines;
  for (int i = from; i < from + count; ++i) lines.push_back(QString("line %1").arg(i));
  return lines;
}

QString Joined(int from, int count) {
  QStringList lines;
  for (const QString& l : Numbered(from, count)) lines << l;
  return lines.join('\n');
}

}  // namespace

TEST(LogView, KeepsTheNewestLinesInOrder) {
  struct Case {
    std::vector<int> batches;  // sizes, numbered on from 0
    int first, count;          // what stays
  };
  const Case cases[] = {
      {{3}, 0, 3},
      {{3, 2}, 0, 5},
      {{3, 4}, 2, 5},        // the oldest fall off the top
      {{2, 8}, 5, 5},        // a batch larger than the window keeps its own tail
      {{5, 5, 1}, 6, 5},
      {{0, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    LogView view(5);
    int next = 0;
    for (int size : c.batches) {
      view.Append(Numbered(next, size));
      next += size;
    }
    EXPECT_EQ(view.LineCount(), c.count);
    EXPECT_EQ(view.Text(), Joined(c.first, c.count)) << "after " << c.batches.size() << " batches";
  }
}

TEST(LogView, ClearEmptiesIt) {
  LogView view(10);
  view.Append(Numbered(0, 4));
  view.Clear();
  EXPECT_EQ(view.LineCount(), 0);
  view.Append(Numbered(7, 1));
  EXPECT_EQ(view.Text(), "line 7");
}

TEST(LogView, FollowsTheNewestLineUnlessTheUserScrolledUp) {
  LogView view(10000);
  view.resize(300, 120);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QScrollBar* bar = view.verticalScrollBar();
  view.Append(Numbered(0, 200));
  QApplication::processEvents();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  // Away from the bottom, new lines leave the value at 10 while the maximum grows.
  bar->setValue(10);  // reading something older
  view.Append(Numbered(200, 200));
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 10);
  EXPECT_GT(bar->maximum(), 10);

  bar->setValue(bar->maximum());  // back at the bottom: following again
  view.Append(Numbered(400, 50));
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
  // The last row, 449, must lie inside the viewport after following.
  EXPECT_TRUE(view.visualRect(view.model()->index(449, 0)).intersects(view.viewport()->rect()));
}

TEST(LogView, ALongLineCanBeScrolledToItsEnd) {
  LogView view(100);
  view.resize(300, 120);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.Append(Numbered(0, 3));
  QApplication::processEvents();  // laid out before the long line comes
  const QString longLine = "工程: " + QString(300, 'x') + "end";
  view.Append({longLine});
  QApplication::processEvents();
  // The horizontal range plus the viewport width must cover the line's pixel width, so its end can
  // be scrolled into view.
  const int needed = QFontMetrics(view.font()).horizontalAdvance(longLine);
  EXPECT_GE(view.horizontalScrollBar()->maximum() + view.viewport()->width(), needed);
  EXPECT_EQ(view.model()->index(3, 0).data().toString(), longLine);
}

TEST(LogView, CopyTakesTheSelectedLinesInOrder) {
  LogView view(100);
  view.show();
  view.Append(Numbered(0, 6));
  auto* selection = view.selectionModel();
  // Rows are selected out of order, and the copied text still comes out in row order.
  selection->select(view.model()->index(4, 0), QItemSelectionModel::Select);
  selection->select(view.model()->index(1, 0), QItemSelectionModel::Select);
  selection->select(view.model()->index(2, 0), QItemSelectionModel::Select);
  QApplication::clipboard()->clear();
  QTest::keySequence(&view, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "line 1\nline 2\nline 4");
}
