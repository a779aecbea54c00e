/*
 * Paints the scene's frames and turns mouse, wheel and key input into scene calls. Each paint asks
 * MapScene for a SceneFrame and draws it in layers: tiles, fills, overlay, the state picture,
 * marks and age tints inside the frame's clip, then grid cells, outline, pick rectangles, area,
 * draft polygon and notice over everything. A press picks a drag kind (draw click, pick or pan)
 * that moves and the release then follow. Draft points live in draft_ and reach the scene through
 * ShowDraft. Picks, finished polygons, cursor moves and leaving are reported through onPicked,
 * onPolygon, onCursor and onLeave when they are set.
 */
#include "MapWidget.h"

#include "MapScene.h"
#include "TilePalette.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace quorvane {

namespace {

// Returns a copy of the colour with the given alpha (0 clear, 255 opaque).
QColor Translucent(QRgb rgb, int alpha) {
  QColor c(rgb);
  c.setAlpha(alpha);
  return c;
}

}  // namespace

MapWidget::MapWidget(MapScene& scene, QWidget* parent) : QWidget(parent), scene_(scene) {
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Qt skips erasing the widget first, because paintEvent fills all of rect() with the background.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(256, 256);
}

void MapWidget::paintEvent(QPaintEvent*) {
  ++framesPainted_;
  QPainter p(this);
  p.fillRect(rect(), palette::kBackground);
  const SceneFrame f = scene_.Frame();
  // Counts drawn images plus fills, with the loading flag, as the last frame's facts.
  lastTiles_ = int(f.Images.size() + f.Fills.size());
  lastLoading_ = f.Loading;
  if (f.Clip) p.setClipRect(*f.Clip);
  for (const auto& i : f.Images) {
    // With equal sizes the source is drawn unscaled at the target's top left; otherwise it is
    // scaled into the target.
    if (i.Source.size() == i.Target.size())
      p.drawImage(i.Target.topLeft(), i.Image, i.Source);  // a tile of the view's zoom: as is
    else
      p.drawImage(i.Target, i.Image, i.Source);
  }
  for (const auto& fill : f.Fills) {
    // Outside wins over loading, and loading wins over the placeholder.
    if (fill.Outside) p.fillRect(fill.Target, palette::kOutside);
    else if (fill.Loading) p.fillRect(fill.Target, palette::kLoading);
    else PaintPlaceholder(p, fill.Target, fill.Status);
  }
  for (const auto& i : f.Overlay) {
    if (i.Source.size() == i.Target.size()) p.drawImage(i.Target.topLeft(), i.Image, i.Source);
    else p.drawImage(i.Target, i.Image, i.Source);
  }
  if (!f.States.isNull()) {
    // The state picture is faded to 0.45 unless the frame marks it opaque; the opacity is reset so
    // that later layers are not faded.
    p.setOpacity(f.StatesOpaque ? 1.0 : 0.45);
    p.drawImage(f.StatesTarget, f.States, f.StatesSource);
    p.setOpacity(1.0);
  }
  for (const auto& m : f.Marks) {
    // Unknown tiles get no mark; tiles shown as stored are tinted lightly (alpha 60), the others
    // more strongly (110).
    if (m.State == TileState::Unknown) continue;
    p.fillRect(m.Target, Translucent(ProjectState::ColourOf(m.State),
                                     ProjectState::ShownAs(m.State) == TileState::Stored ? 60 : 110));
  }
  for (const auto& a : f.AgeMarks) p.fillRect(a.Target, AgeTint(a.Age));
  // The clip covers only the layers above; grid cells, outlines and shapes may reach past it.
  p.setClipping(false);
  PaintGridCells(p, f);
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
  if (!f.Area.empty()) {
    // One path of all rings: a hole stays open, whatever the direction of its ring.
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // The comma adds each ring and then closes it, so every ring is its own subpath.
    for (const QPolygonF& ring : f.Area) path.addPolygon(ring), path.closeSubpath();
    QColor fill = palette::kPick;
    fill.setAlpha(60);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::kPick, 2));
    p.setBrush(fill);
    p.drawPath(path);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  if (!f.Draft.isEmpty()) {
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette::kDraft;
    fill.setAlpha(50);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(f.Draft);
    p.setPen(QPen(palette::kDraft, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(f.Draft);
    p.setBrush(palette::kDraft);
    for (const QPointF& pt : f.Draft) p.drawEllipse(pt, 3.5, 3.5);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  if (f.Pick) {
    QColor fill = palette::kPick;
    fill.setAlpha(40);
    p.setPen(QPen(palette::kPick, 2));
    p.setBrush(fill);
    p.drawRect(*f.Pick);
  }
  if (!f.Notice.empty()) PaintNotice(p, QString::fromStdString(f.Notice));
}

void MapWidget::PaintGridCells(QPainter& p, const SceneFrame& f) {
  // Fills first, then every edge over them, so that no fill covers a neighbour's edge.
  p.setPen(Qt::NoPen);
  for (const auto& c : f.GridCells) {
    // A cell with an invalid colour gets no fill, but it still gets its lines when GridLines is
    // set.
    if (!c.Fill.isValid()) continue;
    p.setBrush(c.Fill);
    p.drawPolygon(c.Outline);
  }
  p.setBrush(Qt::NoBrush);
  if (f.GridLines) {
    p.setPen(QPen(palette::kGridLine, 1));
    for (const auto& c : f.GridCells) p.drawPolygon(c.Outline);
  }
  p.setPen(QPen(palette::kOutline, 2));
  // Edges come last, 2 px wide, over the cells' fills and lines.
  for (const QPolygonF& edge : f.GridEdges) p.drawPolygon(edge);
}

void MapWidget::PaintNotice(QPainter& p, const QString& text) {
  // Text wraps within the widget inset by 24 px; the box is padded 12 px across and 8 px down and
  // cut to the widget, so a 200×40 text becomes 224×56.
  const QRect room = rect().adjusted(24, 24, -24, -24);
  QRect box = p.fontMetrics().boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, text);
  box = box.adjusted(-12, -8, 12, 8).intersected(rect());
  p.setPen(Qt::NoPen);
  p.setBrush(palette::kNoticeBack);
  p.drawRect(box);
  p.setPen(palette::kNoticeText);
  p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
}

void MapWidget::SetDrawMode(bool on) {
  drawMode_ = on;
  // Switching either way drops any draft and clears it from the scene.
  draft_.Clear();
  ShowDraft();
}

void MapWidget::ShowDraft() {
  // Drawn on the copy of the world the points were put on.
  std::vector<QPointF> points = draft_.Points();
  // A rubber-band end follows the pointer once a point exists. The hover is shifted back by Copy
  // before every point is shifted by Copy, so it ends where it is: with Copy 1 and a hover at x
  // 1.3, 0.3 is pushed and becomes 1.3.
  if (!points.empty() && hover_) points.push_back(*hover_ - QPointF(draft_.Copy(), 0));
  for (QPointF& p : points) p.rx() += draft_.Copy();
  scene_.SetDraft(std::move(points));
}

// The scene's view always takes the widget's size.
void MapWidget::resizeEvent(QResizeEvent*) { scene_.SetViewSize(size()); }

void MapWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  lastDragPoint_ = e->position().toPoint();
  // Shift picks a rectangle even in draw mode.
  if (drawMode_ && !(e->modifiers() & Qt::ShiftModifier)) {
    // A click adds a point when the button comes up where it went down; a drag pans.
    drag_ = Drag::DrawClick;
    pickStartScreen_ = e->position();
  } else if (pickMode_ || (e->modifiers() & Qt::ShiftModifier)) {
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
  // A draw click turns into a pan once the pointer has moved 4 px or more (Manhattan) from the
  // press: a move of (2, 2) is already a pan.
  if (drag_ == Drag::DrawClick && (e->position() - pickStartScreen_).manhattanLength() >= 4) {
    drag_ = Drag::Pan;
    setCursor(Qt::ClosedHandCursor);
  }
  if (drag_ == Drag::Pan) {
    const QPoint d = pos - lastDragPoint_;
    // The last point is updated on every move, so each PanBy gets only the step since the previous
    // move.
    lastDragPoint_ = pos;
    if (!d.isNull()) scene_.PanBy(d.x(), d.y());
  } else if (drag_ == Drag::Pick) {
    Picked(e->position());
  }
  if (drawMode_) {
    hover_ = scene_.View().Normalized(e->position());
    if (!draft_.Empty()) ShowDraft();
  }
  if (onCursor) onCursor(e->position());
}

void MapWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The rectangle is reported once more at the release point before the drag ends.
  if (drag_ == Drag::Pick) Picked(e->position());
  if (drag_ == Drag::DrawClick) {
    draft_.Add(scene_.View().Normalized(e->position()));
    ShowDraft();
  }
  drag_ = Drag::None;
  unsetCursor();
}

void MapWidget::Picked(QPointF to) {
  // A click is no rectangle.
  const QPointF d = to - pickStartScreen_;
  // Both sides must be at least 3 px: a 10×2 drag is ignored.
  if (std::abs(d.x()) < 3 || std::abs(d.y()) < 3) return;
  // A rectangle lies on one copy of the world, the one it was started on, and ends at its
  // edge: the grid has no rectangle across 180°.
  const double copy = std::floor(pickStart_.x());
  QPointF from = pickStart_ - QPointF(copy, 0), end = scene_.View().Normalized(to) - QPointF(copy, 0);
  end.setX(std::clamp(end.x(), 0.0, 1.0));
  if (onPicked) onPicked(QRectF(from, end).normalized());
}

void MapWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && drawMode_) {
    // The double click's own release adds nothing after the polygon is closed.
    drag_ = Drag::None;
    draft_.Add(scene_.View().Normalized(e->position()));
    // When no shape results, the added point stays in the draft.
    if (const std::optional<AreaShape> shape = draft_.Shape()) {
      draft_.Clear();
      hover_.reset();
      ShowDraft();
      if (onPolygon) onPolygon(*shape);
    } else {
      ShowDraft();
    }
    return;
  }
  // Outside draw and pick mode a double click zooms in one level about the pointer.
  if (e->button() == Qt::LeftButton && !pickMode_)
    scene_.ZoomAbout(e->position(), scene_.View().Zoom() + 1);
}

void MapWidget::wheelEvent(QWheelEvent* e) {
  // Fine-grained wheels and touchpads send parts of a step.
  wheelRemainder_ += e->angleDelta().y();
  // Integer division truncates toward zero, so the remainder keeps its sign: 200 gives one step
  // and leaves 80, while -50 gives no step and stays -50.
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ -= steps * 120;
  if (steps != 0) scene_.ZoomAbout(e->position(), scene_.View().Zoom() + steps);
  if (onCursor) onCursor(e->position());
  e->accept();
}

void MapWidget::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    // Left and Up pass positive offsets; Right and Down pass negative ones.
    case Qt::Key_Left: scene_.PanBy(kKeyPanPixels, 0); break;
    case Qt::Key_Right: scene_.PanBy(-kKeyPanPixels, 0); break;
    case Qt::Key_Up: scene_.PanBy(0, kKeyPanPixels); break;
    case Qt::Key_Down: scene_.PanBy(0, -kKeyPanPixels); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_PageUp: scene_.ZoomStep(1); break;
    case Qt::Key_Minus:
    case Qt::Key_PageDown: scene_.ZoomStep(-1); break;
    case Qt::Key_Backspace:
      // Without a draft the key goes to the base class and is not accepted here.
      if (draft_.Empty()) return QWidget::keyPressEvent(e);
      draft_.RemoveLast();
      ShowDraft();
      break;
    case Qt::Key_Escape:
      // A polygon being drawn goes first; then the picked area.
      if (!draft_.Empty()) {
        draft_.Clear();
        ShowDraft();
      } else if (onPicked) {
        onPicked(std::nullopt);
      }
      break;
    // Unhandled keys go to the base class and skip the accept below.
    default: QWidget::keyPressEvent(e); return;
  }
  e->accept();
}

void MapWidget::leaveEvent(QEvent*) {
  if (hover_) {
    // The hover is dropped so that the rubber-band end leaves with the pointer.
    hover_.reset();
    if (!draft_.Empty()) ShowDraft();
  }
  if (onLeave) onLeave();
}

}  // namespace quorvane
