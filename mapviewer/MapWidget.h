#pragma once
#include "AreaDraw.h"

#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace quorvane {

class MapScene;
struct SceneFrame;

// Paints the scene's frames and passes input on: a drag pans (with Shift held, or in pick
// mode, it picks a rectangle), the wheel zooms about the cursor, the arrow keys pan and
// + / - zoom. In draw mode a click adds a point of a polygon (a drag still pans), a double
// click closes it, Backspace takes the last point back and Escape drops the polygon.
class MapWidget : public QWidget {
public:
  explicit MapWidget(MapScene& scene, QWidget* parent = nullptr);

  void SetPickMode(bool on) { pickMode_ = on; }
  bool PickMode() const { return pickMode_; }
  // Leaving draw mode drops a polygon not closed yet.
  void SetDrawMode(bool on);
  bool DrawMode() const { return drawMode_; }
  const PolygonDraft& Draft() const { return draft_; }
  long long FramesPainted() const { return framesPainted_; }
  // Of the last frame: its tiles, and those of them still coming.
  int LastFrameTiles() const { return lastTiles_; }
  int LastFrameLoading() const { return lastLoading_; }

  std::function<void(QPointF)> onCursor;  // the pointer is over this screen point
  std::function<void()> onLeave;
  // A rectangle picked (normalized world coordinates), live while dragging; nothing when
  // the pick is cleared (Escape).
  std::function<void(std::optional<QRectF>)> onPicked;
  // A polygon closed by a double click.
  std::function<void(const AreaShape&)> onPolygon;

  static constexpr int kKeyPanPixels = 64;

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;

private:
  enum class Drag { None, Pan, Pick, DrawClick };
  void PaintGridCells(QPainter& p, const SceneFrame& f);
  void PaintNotice(QPainter& p, const QString& text);
  void Picked(QPointF to);
  // The scene shows the draft, with a line on to the pointer while it is over the map.
  void ShowDraft();

  MapScene& scene_;
  bool pickMode_ = false;
  bool drawMode_ = false;
  PolygonDraft draft_;
  std::optional<QPointF> hover_;  // normalized
  Drag drag_ = Drag::None;
  QPoint lastDragPoint_;
  QPointF pickStart_, pickStartScreen_;
  int wheelRemainder_ = 0;  // of a wheel step, from wheels that send parts of one
  long long framesPainted_ = 0;
  int lastTiles_ = 0, lastLoading_ = 0;
};

}  // namespace quorvane
