/*
 * Keeps a bounded log in a list model and shows it in a list view. LogView::Append notes whether
 * the view is at the bottom and hands the lines to LogLines::Append, which trims the oldest rows
 * and inserts the new ones between the model's begin and end calls. The view then scrolls to the
 * bottom if it was there. Copying joins the selected rows in row order.
 */
#include "ui/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

namespace quorvane {

int LogLines::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows.
  return parent.isValid() ? 0 : int(lines_.size());
}

QVariant LogLines::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= lines_.size()) return {};
  if (role == Qt::DisplayRole) return lines_[size_t(index.row())];
  return {};
}

void LogLines::Append(const std::vector<QString>& lines) {
  // A kept size of 0 holds nothing, so every line is dropped.
  if (lines.empty() || kept_ == 0) return;
  // Worked: with kept 5, 4 lines held and 3 new, taken is 3 and dropped is min(4, 4+3-5) = 2,
  // which leaves 2 old and 3 new. A batch of 8 takes its last 5 and drops all 4 old.
  const size_t taken = std::min(lines.size(), kept_);
  const size_t dropped = std::min(lines_.size(), lines_.size() + taken > kept_ ? lines_.size() + taken - kept_ : 0);
  if (dropped > 0) {
    // Removal and insertion are each announced to attached views, so their rows stay in step with
    // lines_.
    beginRemoveRows({}, 0, int(dropped) - 1);
    lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(dropped));
    endRemoveRows();
  }
  beginInsertRows({}, int(lines_.size()), int(lines_.size() + taken) - 1);
  lines_.insert(lines_.end(), lines.end() - std::ptrdiff_t(taken), lines.end());
  endInsertRows();
}

void LogLines::Clear() {
  beginResetModel();
  lines_.clear();
  endResetModel();
}

QString LogLines::Text() const {
  QString text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

LogView::LogView(size_t keptLines, QWidget* parent)
    : QListView(parent), lines_(new LogLines(keptLines, this)) {
  setModel(lines_);
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
}

void LogView::Append(const std::vector<QString>& lines) {
  const QScrollBar* bar = verticalScrollBar();
  // Read before appending, because the insertion raises the maximum.
  const bool following = bar->value() >= bar->maximum();
  lines_->Append(lines);
  if (following) scrollToBottom();
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    QModelIndexList rows = selectionModel()->selectedRows();
    // Sorting the indexes puts the copied lines in log order, whatever order they were selected
    // in.
    std::sort(rows.begin(), rows.end());
    QStringList text;
    for (const QModelIndex& row : rows) text << row.data().toString();
    QApplication::clipboard()->setText(text.join('\n'));
    // Returning here skips the base handler for this key.
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace quorvane
