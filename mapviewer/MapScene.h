#pragma once
#include "FrameBuilder.h"
#include "GridOutlines.h"
#include "ProjectAges.h"
#include "ProjectState.h"
#include "ShownTiles.h"
#include "TileCache.h"
#include "TileLoader.h"
#include "ViewGeometry.h"
#include "platform/Result.h"
#include "project/NewJobFiles.h"
#include "settings/AppSettings.h"

#include <QImage>
#include <QObject>
#include <QPolygonF>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane {

// The viewer's model: the view, the tile cache, the loaders of the tile service and of an
// opened project, the project's states and the picked area. It hands the view to the
// request planner and the frame builder and keeps what the loads told (the status line's
// facts). Widget-free: the map widget paints its frames and passes input on; tests drive it
// directly. GUI thread only.
class MapScene : public QObject {
public:
  struct Options {
    size_t CacheBytes = size_t(96) << 20;
    int ServiceThreads = 4;
    int ProjectThreads = 2;
  };

  // blankPath: the blank picture beside the program.
  MapScene(const AppSettings& settings, const std::string& blankPath, Options options);
  ~MapScene() override;

  // Called whenever what the map shows may have changed.
  std::function<void()> onChanged;

  const ViewGeometry& View() const { return view_; }

  void SetViewSize(QSize size);
  void PanBy(int dx, int dy);
  void ZoomAbout(QPointF screen, int zoom);
  void ZoomStep(int steps);
  void CenterOn(double nx, double ny, int zoom);
  // Shows the whole world at the largest zoom it fits, and again after each resize until
  // the view is moved (the window's first sizes come before it is shown).
  void FitWorld();

  // Opened: what to tell the user about it in a box (its tile folder is missing), or empty.
  // Not opened: why the file is no project; the view and any project open before stay as
  // they were.
  // keepView: the view stays as it is (another zoom's project of a set), else it moves to
  // the project.
  Result<std::string> OpenProject(const std::string& path, const ViewGeometry* keepView = nullptr);
  void CloseProject();
  bool HasProject() const { return project_ != nullptr; }
  const ProjectInfo& Project() const;
  // The opened project's tile states; null without a project.
  ProjectState* TileStates() const;
  // The opened project's grid is not Web Mercator: its pictures are warped into the map's
  // tiles over the service's map, its tiles' outlines turned onto the map over them,
  // coloured by their states.
  bool ProjectInOtherGrid() const;
  // The opened project's tile (column, row from the south of its level) under a screen
  // point, whether or not it is one of the project's; nothing off its grid.
  std::optional<std::pair<int, int>> ProjectTileAt(QPointF screen) const;
  // The map's zoom at which a project's tiles show at about their own size: its zoom for a
  // Web Mercator project (a set's projects are followed by it).
  static int ViewZoomOf(const std::string& projectPath);
  int ProjectViewZoom() const;
  // The grid of the source the map shows, as the settings give it: another than Web
  // Mercator has its tiles warped into the map's tiles.
  void UseSourceGrid(const TileMatrixSet& grid);
  const TileMatrixSet& SourceGrid() const { return sourceGrid_; }
  // Tiles of another grid kept for the warps, per loader: decoded, and as the server sent
  // them (so that a tile is fetched once while the view stays around it).
  static constexpr size_t kSourceTileBytes = size_t(48) << 20;
  static constexpr size_t kSourceSentBytes = size_t(64) << 20;
  // Cells of another grid in view above which its tiles are drawn in blocks.
  static constexpr long long kMaxGridCells = kOverviewTileLimit;
  void FitProject();
  // Shows the rectangle (normalized world coordinates) as large as it fits.
  void FitArea(const QRectF& normalized);
  // Looks again: a project's folder is scanned anew, the service's failures are retried.
  void Refresh();
  // An opened project's tile folder is followed: the tiles a running job stores (or a
  // repair removes) show with their counts as soon as the system tells, also when the
  // folder is made after the project was opened. A range without per-tile states is
  // scanned again instead, at most once per kRescanEvery or four times its last scan.
  static constexpr int kRescanEveryMs = 10000;
  // Files of the opened projects' folders followed so far.
  long long FollowedFiles() const { return followedFiles_; }
  // Settings read again: when the tile source changed (another one chosen, the chosen one
  // edited), what the old one gave is dropped and the new one asked.
  void UseSettings(const AppSettings& settings);
  const AppSettings& Settings() const { return settings_; }

  void SetStateLayer(bool on);
  bool StateLayer() const { return stateLayer_; }
  // An opened project's stored tiles tinted by how long ago the server last vouched for them.
  void SetAgeLayer(bool on);
  bool AgeLayer() const { return ageLayer_; }
  // The age of the project's tile (x, y) as last read around the view; nothing when it has
  // no file, or it lies outside what was read.
  std::optional<KnownAge> AgeAt(int x, int y) const;
  // Why the project's tile database could not be read ("" when it could, or has none).
  std::string AgesProblem() const;
  // The opened project's ages as read around the view; null without a project.
  ProjectAges* Ages() const;

  void SetPick(std::optional<QRectF> normalized, std::optional<QRectF> tilesNormalized);
  const std::optional<QRectF>& Pick() const { return pick_; }
  // A picked shape's rings and a polygon being drawn, in normalized world coordinates.
  void SetArea(std::vector<QPolygonF> rings);
  const std::vector<QPolygonF>& Area() const { return area_; }
  void SetDraft(std::vector<QPointF> points);

  // What to paint now (see FrameBuilder).
  SceneFrame Frame();

  // Why the service's last load failed; empty once one succeeded.
  const std::string& ServiceError() const { return serviceError_; }
  // What is wrong with the opened project as a whole (its tile folder is gone); or empty.
  const std::string& ProjectNotice() const;
  // Loads that found a file but no picture, since the project was opened or closed.
  long long CorruptLoads() const { return corruptLoads_; }

  const TileCache& Cache() const { return cache_; }
  // Loads waiting or under way, of both loaders.
  size_t PendingLoads() const;
  size_t DroppedRequests() const;
  // Results the project's loader has delivered since the project was opened.
  long long ProjectLoads() const { return projectLoads_; }

private:
  struct OpenedProject;

  ShownTiles Shown() const;
  void RequestVisible();
  QRectF NormalizedView() const;
  void AddProjectCells(SceneFrame& f, const AgeSnapshot* ages);
  // The warped tiles of a project of another grid the view shows; nothing for others.
  std::optional<ShownTiles> WarpedProjectShown() const;
  // The service's loader goes, with all it gave; the next want makes a new one.
  void DropService();
  void OnResult(LoadResult r);
  void Changed();
  TileLoader& ServiceLoader();
  const ProjectTiles* ShownProject() const;
  // Opens the project again, keeping the view.
  void Reopen();
  void FollowFiles(const std::vector<std::string>& names);
  void FollowTick();

  AppSettings settings_;
  const Options options_;
  std::string blankBytes_;
  QImage blankImage_;
  ViewGeometry view_;
  TileCache cache_;
  std::shared_ptr<std::atomic<bool>> serviceStop_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<TileLoader> service_;
  std::unique_ptr<OpenedProject> project_;
  uint32_t lastSource_ = kServiceSource;
  bool stateLayer_ = false;
  bool ageLayer_ = false;
  std::optional<QRectF> pick_, pickTiles_;
  std::vector<QPolygonF> area_;
  std::vector<QPointF> draft_;
  std::string serviceError_;
  long long corruptLoads_ = 0;
  long long projectLoads_ = 0;
  long long followedFiles_ = 0;
  // The service's "later" answers in a row, by tile.
  std::unordered_map<TileId, int, TileIdHash> laterInRow_;
  // Zooms at which a map tile of a source of another grid needed too many of its tiles.
  std::set<int> beyondLimitZooms_;
  QTimer scanTimer_;
  QTimer agesTimer_;  // looks whether the project's tile database changed, and its states
  bool fitWorld_ = false;
  TileMatrixSet sourceGrid_;
};

}  // namespace quorvane
