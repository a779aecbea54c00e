#pragma once
#include "ProjectState.h"
#include "TileCache.h"
#include "TileLoader.h"
#include "ViewGeometry.h"
#include "settings/AppSettings.h"
#include "job/NewJobFiles.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// What the map shows at one moment, in screen coordinates, in painting order.
struct SceneFrame {
  struct Image {
    QImage image;
    QRectF source;
    QRectF target;
  };
  struct Fill {
    QRectF target;
    LoadStatus status;
    bool loading;  // still coming, nothing to stand in for it
  };
  struct Mark {
    QRectF target;
    TileState state;
  };
  std::optional<QRectF> clip;  // a project's tiles are drawn inside its rectangle only
  std::vector<Image> images;
  std::vector<Fill> fills;
  // A project's states as a picture (the overview at low zooms, the state layer when the
  // project's tiles are shown scaled down).
  QImage states;
  QRectF statesSource, statesTarget;
  bool statesOpaque = false;
  std::vector<Mark> marks;  // the state layer, tile by tile
  std::optional<QRectF> outline;
  std::optional<QRectF> pick, pickTiles;
  int loading = 0;  // tiles of the view still coming
};

// The viewer's model: the view, the tile cache, the loaders of the tile service and of an
// opened project, the project's states and the picked area. Widget-free: the map widget
// paints its frames and passes input on; tests drive it directly. GUI thread only.
class MapScene : public QObject {
public:
  enum class Mode { Map, Project };
  struct Options {
    size_t cacheBytes = size_t(96) << 20;
    int serviceThreads = 4;
    int projectThreads = 2;
  };

  // blankPath: the blank picture beside the program.
  MapScene(const AppSettings& settings, const std::string& blankPath, Options options);
  ~MapScene() override;

  // Called whenever what the map shows may have changed.
  std::function<void()> onChanged;

  const ViewGeometry& View() const { return view_; }
  Mode CurrentMode() const { return mode_; }

  void SetViewSize(QSize size);
  void PanBy(int dx, int dy);
  void ZoomAbout(QPointF screen, int zoom);
  void ZoomStep(int steps);
  void CenterOn(double nx, double ny, int zoom);

  struct OpenOutcome {
    bool ok = false;
    std::string message;  // shown in a box: why the file is no project, or a missing folder
  };
  // On failure the view and any project open before stay as they were.
  OpenOutcome OpenProject(const std::string& path);
  void CloseProject();
  bool HasProject() const { return project_ != nullptr; }
  const ProjectInfo& Project() const;
  ProjectState* State() const;
  void FitProject();
  // Looks again: a project's folder is scanned anew, the service's failures are retried.
  void Refresh();

  void SetStateLayer(bool on);
  bool StateLayer() const { return stateLayer_; }

  void SetPick(std::optional<QRectF> normalized, std::optional<QRectF> tilesNormalized);
  const std::optional<QRectF>& Pick() const { return pick_; }

  SceneFrame Frame();

  QString CursorText(QPointF screen) const;
  QString CountsText() const;
  QString MessageText() const;

  // The mean size of the tiles the service sent, once there are enough of them.
  long long TypicalTileBytes() const;
  static constexpr long long kDefaultTileBytes = 20 * 1024;

  // Project tiles on screen above which the states are shown instead of pictures.
  static constexpr long long kOverviewTileLimit = 4096;
  static constexpr int64_t kRetryFailedMs = 15000;

  const TileCache& Cache() const { return cache_; }
  // Loads waiting or under way, of both loaders.
  size_t PendingLoads() const;
  size_t DroppedRequests() const;
  // Results the project's loader has delivered since the project was opened.
  long long ProjectLoads() const { return projectLoads_; }

private:
  struct OpenProjectData;

  void RequestVisible();
  void OnResult(LoadResult r);
  void Changed();
  TileLoader& ServiceLoader();
  bool Usable(const TileCache::Entry* e) const;
  // The nearest lower-zoom picture that covers the tile, as an image item for target.
  bool AddAncestor(SceneFrame& f, const TileId& id, const QRectF& target, int lowestZoom);
  void AddTile(SceneFrame& f, const TileId& id, const QRectF& target, int lowestZoom);
  void AddStates(SceneFrame& f, bool opaque);
  bool ProjectOverview() const;  // too many project tiles on screen to show them

  const AppSettings settings_;
  const Options options_;
  std::string blankBytes_;
  QImage blankImage_;
  ViewGeometry view_;
  TileCache cache_;
  Mode mode_ = Mode::Map;
  std::unique_ptr<TileLoader> service_;
  std::unique_ptr<OpenProjectData> project_;
  uint32_t lastSource_ = kServiceSource;
  bool stateLayer_ = false;
  std::optional<QRectF> pick_, pickTiles_;
  std::string serviceError_;
  long long corrupt_ = 0;
  long long serviceBytes_ = 0, serviceTiles_ = 0;
  long long projectLoads_ = 0;
  QTimer scanTimer_;
  uint64_t shownVersion_ = 0;
};

}  // namespace quorvane
