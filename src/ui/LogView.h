#pragma once
#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <deque>
#include <vector>

namespace quorvane {

// The newest lines of a log, at most a fixed number; older ones fall off the top.
class LogLines : public QAbstractListModel {
public:
  explicit LogLines(size_t kept, QObject* parent = nullptr) : QAbstractListModel(parent), kept_(kept) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Adds lines in order (only the newest `kept` of a larger batch are taken).
  void Append(const std::vector<QString>& lines);
  void Clear();
  QString Text() const;  // the lines kept, joined by LF

private:
  size_t kept_;
  std::deque<QString> lines_;
};

// A read-only log window for lines arriving by the thousand each second: each line is one
// row of a list of uniform height, so adding or dropping lines costs the same whatever the
// window holds (a text document lays out and trims line by line, which a fast job cannot
// afford). It keeps following the newest line unless the user has scrolled up; Ctrl+C
// copies the selected lines.
class LogView : public QListView {
public:
  LogView(size_t keptLines, QWidget* parent = nullptr);

  void Append(const std::vector<QString>& lines);
  void Clear() { lines_->Clear(); }
  QString Text() const { return lines_->Text(); }
  int LineCount() const { return lines_->rowCount(); }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  LogLines* lines_;
};

}  // namespace quorvane
