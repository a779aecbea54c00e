#pragma once
#include "ShownTiles.h"
#include "TileAges.h"
#include "TileCache.h"
#include "ViewGeometry.h"
#include "project/TileState.h"

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct ProjectTiles;

// What the map shows at one moment, in screen coordinates, in painting order.
struct SceneFrame {
  struct Picture {
    QImage Image;
    QRectF Source;
    QRectF Target;
  };
  struct Fill {
    QRectF Target;
    LoadStatus Status;
    bool Loading;  // still coming, nothing to stand in for it
    bool Outside = false;  // a shaped project's tile off its shape
  };
  struct Mark {
    QRectF Target;
    TileState State;
  };
  std::optional<QRectF> Clip;  // a project's tiles are drawn inside its rectangle only
  std::vector<Picture> Images;
  std::vector<Fill> Fills;
  // Pictures laid over the map's own: a project of another grid warped into the map's tiles.
  std::vector<Picture> Overlay;
  // A project's states as a picture (the overview at low zooms, the state layer when the
  // project's tiles are shown scaled down).
  QImage States;
  QRectF StatesSource, StatesTarget;
  bool StatesOpaque = false;
  std::vector<Mark> Marks;  // the state layer, tile by tile
  struct AgeMark {
    QRectF Target;
    TileAge Age;
  };
  std::vector<AgeMark> AgeMarks;  // the ages of a project's stored tiles
  std::optional<QRectF> Outline;
  std::optional<QRectF> Pick, PickTiles;
  std::vector<QPolygonF> Area;  // the picked shape's rings
  QPolygonF Draft;              // the polygon being drawn, open
  int Loading = 0;  // tiles of the view still coming
  // A project or a source of another grid: its tiles (or blocks of them) as their outlines
  // turned onto the map, each filled with the colour of its state where it has one.
  struct GridCell {
    QPolygonF Outline;
    QColor Fill;      // not valid: no fill
    TileRange Tiles;  // the tile, or the block of tiles, of the grid's level
  };
  std::vector<GridCell> GridCells;
  bool GridLines = false;            // each cell's edge drawn: they are large enough to tell apart
  std::vector<QPolygonF> GridEdges;  // a project's whole edge, on each copy of the world in view
  std::string Notice;                // said over the map, in a box over its middle
};

// What is laid over the tiles.
struct FrameOverlays {
  bool StateLayer = false;
  std::optional<QRectF> Pick, PickTiles;  // normalized world coordinates
  std::vector<QPolygonF> Area;            // normalized world coordinates
  std::vector<QPointF> Draft;
  // A project's tiles tinted by their ages (null: not), as they are at Now (seconds since 1970).
  const AgeSnapshot* Ages = nullptr;
  long long Now = 0;
};

// Composes a frame from the cached pictures of the tiles shown: a tile not there yet stands
// in as part of the nearest lower-zoom picture that covers it; a project's rectangle, its
// states and the picked area are laid over them. Marks the pictures used in the cache.
class FrameBuilder {
public:
  FrameBuilder(const ViewGeometry& view, TileCache& cache) : view_(view), cache_(cache) {}

  // project: null for the service's map.
  SceneFrame Build(const ShownTiles& shown, const ProjectTiles* project,
                   const FrameOverlays& overlays);
  // The pictures of shown laid over the frame's (a tile not there yet stands in as part of
  // a lower zoom's picture); where there is none, the map under them shows.
  void AddOverlay(SceneFrame& f, const ShownTiles& shown);

private:
  bool AddStandIn(std::vector<SceneFrame::Picture>& into, const TileId& id, const QRectF& target,
                  int lowestZoom);
  void AddTile(SceneFrame& f, const TileId& id, const QRectF& target, int lowestZoom);
  void AddStates(SceneFrame& f, const ProjectTiles& project, bool opaque);
  void AddAges(SceneFrame& f, const ProjectTiles& project, const AgeSnapshot& ages, long long now);

  const ViewGeometry& view_;
  TileCache& cache_;
};

}  // namespace quorvane
