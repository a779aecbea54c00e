#include "MapWidget.h"

#include "MapScene.h"
#include "TilePalette.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace quorvane {

namespace {

QColor Translucent(QRgb rgb, int alpha) {
  QColor c(rgb);
  c.setAlpha(alpha);
  return c;
}

}  // namespace

MapWidget::MapWidget(MapScene& scene, QWidget* parent) : QWidget(parent), scene_(scene) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(256, 256);
}

void MapWidget::paintEvent(QPaintEvent*) {
  ++framesPainted_;
  QPainter p(this);
  p.fillRect(rect(), palette::kBackground);
  const SceneFrame f = scene_.Frame();
  lastTiles_ = int(f.Images.size() + f.Fills.size());
  lastLoading_ = f.Loading;
  if (f.Clip) p.setClipRect(*f.Clip);
  for (const auto& i : f.Images) {
    if (i.Source.size() == i.Target.size())
      p.drawImage(i.Target.topLeft(), i.Image, i.Source);  // a tile of the view's zoom: as is
    else
      p.drawImage(i.Target, i.Image, i.Source);
  }
  for (const auto& fill : f.Fills) {
    if (fill.Loading) p.fillRect(fill.Target, palette::kLoading);
    else PaintPlaceholder(p, fill.Target, fill.Status);
  }
  if (!f.States.isNull()) {
    p.setOpacity(f.StatesOpaque ? 1.0 : 0.45);
    p.drawImage(f.StatesTarget, f.States, f.StatesSource);
    p.setOpacity(1.0);
  }
  for (const auto& m : f.Marks) {
    if (m.State == TileState::Unknown) continue;
    p.fillRect(m.Target, Translucent(ProjectState::ColourOf(m.State),
                                     ProjectState::ShownAs(m.State) == TileState::Stored ? 60 : 110));
  }
  p.setClipping(false);
  if (f.Outline) {
    // Just outside the rectangle: the project's own pixels stay as they are.
    p.setPen(QPen(palette::kOutline, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(f.Outline->adjusted(-1, -1, 1, 1));
  }
  if (f.PickTiles) {
    p.setPen(QPen(palette::kPick, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(*f.PickTiles);
  }
  if (f.Pick) {
    QColor fill = palette::kPick;
    fill.setAlpha(40);
    p.setPen(QPen(palette::kPick, 2));
    p.setBrush(fill);
    p.drawRect(*f.Pick);
  }
}

void MapWidget::resizeEvent(QResizeEvent*) { scene_.SetViewSize(size()); }

void MapWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  lastDragPoint_ = e->position().toPoint();
  if (pickMode_ || (e->modifiers() & Qt::ShiftModifier)) {
    drag_ = Drag::Pick;
    pickStart_ = scene_.View().Normalized(e->position());
    pickStartScreen_ = e->position();
  } else {
    drag_ = Drag::Pan;
    setCursor(Qt::ClosedHandCursor);
  }
}

void MapWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (drag_ == Drag::Pan) {
    const QPoint d = pos - lastDragPoint_;
    lastDragPoint_ = pos;
    if (!d.isNull()) scene_.PanBy(d.x(), d.y());
  } else if (drag_ == Drag::Pick) {
    Picked(e->position());
  }
  if (onCursor) onCursor(e->position());
}

void MapWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (drag_ == Drag::Pick) Picked(e->position());
  drag_ = Drag::None;
  unsetCursor();
}

void MapWidget::Picked(QPointF to) {
  // A click is no rectangle.
  const QPointF d = to - pickStartScreen_;
  if (std::abs(d.x()) < 3 || std::abs(d.y()) < 3) return;
  // A rectangle lies on one copy of the world, the one it was started on, and ends at its
  // edge: the grid has no rectangle across 180°.
  const double copy = std::floor(pickStart_.x());
  QPointF from = pickStart_ - QPointF(copy, 0), end = scene_.View().Normalized(to) - QPointF(copy, 0);
  end.setX(std::clamp(end.x(), 0.0, 1.0));
  if (onPicked) onPicked(QRectF(from, end).normalized());
}

void MapWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && !pickMode_)
    scene_.ZoomAbout(e->position(), scene_.View().Zoom() + 1);
}

void MapWidget::wheelEvent(QWheelEvent* e) {
  // Fine-grained wheels and touchpads send parts of a step.
  wheelRemainder_ += e->angleDelta().y();
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  if (steps != 0) scene_.ZoomAbout(e->position(), scene_.View().Zoom() + steps);
  if (onCursor) onCursor(e->position());
  e->accept();
}

void MapWidget::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left: scene_.PanBy(kKeyPanPixels, 0); break;
    case Qt::Key_Right: scene_.PanBy(-kKeyPanPixels, 0); break;
    case Qt::Key_Up: scene_.PanBy(0, kKeyPanPixels); break;
    case Qt::Key_Down: scene_.PanBy(0, -kKeyPanPixels); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_PageUp: scene_.ZoomStep(1); break;
    case Qt::Key_Minus:
    case Qt::Key_PageDown: scene_.ZoomStep(-1); break;
    case Qt::Key_Escape:
      if (onPicked) onPicked(std::nullopt);
      break;
    default: QWidget::keyPressEvent(e); return;
  }
  e->accept();
}

void MapWidget::leaveEvent(QEvent*) {
  if (onLeave) onLeave();
}

}  // namespace quorvane
