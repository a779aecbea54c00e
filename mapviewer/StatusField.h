#pragma once
#include <QLabel>

namespace quorvane {

// A field of the viewer's status line that gives up width before the window does: a text
// longer than its room ends in "…", and the whole text is the field's tooltip. Its text is
// plain (a tile's ETag and a source's attribution are the servers' own texts).
class StatusField : public QLabel {
public:
  explicit StatusField(QWidget* parent = nullptr);

  // What the field shows of its text at its present width.
  QString Shown() const;
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace quorvane
