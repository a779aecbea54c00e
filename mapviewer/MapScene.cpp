#include "MapScene.h"
#include "platform/Texts.h"

#include "AreaPick.h"
#include "FolderWatch.h"
#include "RequestPlanner.h"
#include "TileProviders.h"
#include "WarpedTiles.h"
#include "project/KeptSource.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "tiles/TileFileRead.h"
#include "tiles/TileGrid.h"
#include "workers/LaterAnswer.h"
#include "warp/WarpLevels.h"
#include "workers/WorkerConfig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace quorvane {

namespace {

// A shown text with its %1, %2... filled in one pass, so a translation may reorder them.
template <typename... A>
std::string Fill(const QString& text, const A&... values) {
  return text.arg(QString::fromStdString(values)...).toStdString();
}

}  // namespace

namespace {

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A cell of another grid filled with a state's colour, as the state layer tints tiles: a
// stored one lighter, so the map under it shows.
QColor CellFill(QRgb colour) {
  QColor c(colour);
  c.setAlpha(colour == ProjectState::ColourOf(TileState::Stored) ? 60 : 110);
  return c;
}

// Blocks of bx x by tiles (counted from the region's north-west) that the ranges touch.
long long BlocksIn(const std::vector<std::pair<int, TileRange>>& ranges, const TileRange& region,
                   int bx, int by) {
  long long n = 0;
  for (const auto& [copy, r] : ranges) {
    const long long columns =
        (r.MaxX - (long long)region.MinX) / bx - (r.MinX - (long long)region.MinX) / bx + 1;
    const long long rows =
        (region.MaxY - (long long)r.MinY) / by - (region.MaxY - (long long)r.MaxY) / by + 1;
    n += columns * rows;
  }
  return n;
}

// Points a side of a cell this many screen pixels wide: a few where its bend can show.
int StepsFor(double pixels) { return pixels >= 64 ? 4 : 1; }

}  // namespace

struct MapScene::OpenedProject {
  ProjectInfo Info;
  std::shared_ptr<ProjectTiles> Tiles;
  std::unique_ptr<ProjectState> State;
  std::unique_ptr<ProjectAges> Ages;
  std::unique_ptr<FolderWatch> Watch;
  QElapsedTimer Opened;
  long long ScanMs = -1;      // how long its scan took, once complete
  bool RescanDue = false;     // followed changes that only a new scan counts
  bool WarpsStale = false;    // of another grid: followed tiles lie under warped map tiles
  uint64_t ShownVersion = 0;  // of the states, when the view last heard of them
  TileMatrixSet Grid;
  std::unique_ptr<GridOutlines> Outlines;  // of a project of another grid
  // Of a project of another grid, on the GUI thread: the map's tiles its range covers.
  std::unique_ptr<GridProjection> Projection;
  mutable std::map<int, TileRange> WarpedRanges;  // by the map's zoom
  // Its pictures, or (another grid) the map's tiles warped from them.
  std::unique_ptr<TileLoader> Loader;  // declared last: stops before the state goes
  std::string Notice;
};

MapScene::MapScene(const AppSettings& settings, const std::string& blankPath, Options options)
    : settings_(settings), options_(options), cache_(options.CacheBytes) {
  // Without the blank picture, blank tiles count as stored ones.
  ReadTileFile(blankPath, blankBytes_);
  blankImage_ = DecodeTile(blankBytes_);
  view_.CenterOn(0.5, 0.5, 2);  // until the window says where
  scanTimer_.setInterval(200);
  connect(&scanTimer_, &QTimer::timeout, this, [this] {
    if (!project_) return scanTimer_.stop();
    if (project_->State->ScanComplete()) {
      scanTimer_.stop();
      project_->ScanMs = project_->Opened.elapsed();
    }
    Changed();
  });
  sourceGrid_ = TileSourceOf(settings_).Grid;
  agesTimer_.setInterval(1000);
  connect(&agesTimer_, &QTimer::timeout, this, [this] { FollowTick(); });
}

MapScene::~MapScene() {
  // A loader thread waiting for its turn at the request rate lets go at once.
  serviceStop_->store(true);
  project_.reset();
  service_.reset();
}

void MapScene::Changed() {
  if (onChanged) onChanged();
}

TileLoader& MapScene::ServiceLoader() {
  if (!service_) {
    const TileSource source = TileSourceOf(settings_);
    const ProxySettings proxy = ProxyOf(settings_);
    // The source's request rate holds for all the loader's threads together.
    auto pacer = PacerFor(source);
    TileLoader::SourceFactory make = [source, proxy, pacer, stop = serviceStop_] {
      return std::make_unique<ServiceProvider>(source, proxy, pacer, stop);
    };
    if (!sourceGrid_.IsWebMercator()) {
      TileSource warped = source;
      warped.Grid = sourceGrid_;
      // One cache for the loader's threads: a source tile under several map tiles is
      // fetched once.
      make = [warped, proxy, pacer, stop = serviceStop_,
              cache = MakeSourceTileCache(sourceGrid_, kSourceTileBytes, kSourceSentBytes)] {
        return std::make_unique<WarpedProvider>(
            warped.Grid, SourceWarpLevels(warped), cache,
            std::make_unique<SourceGridReader>(
                std::make_unique<SourceFetcher>(warped, proxy, pacer, stop)));
      };
    }
    service_ = std::make_unique<TileLoader>(options_.ServiceThreads, std::move(make),
                                            [this](LoadResult r) { OnResult(std::move(r)); });
  }
  return *service_;
}

const ProjectInfo& MapScene::Project() const { return project_->Info; }

ProjectState* MapScene::TileStates() const { return project_ ? project_->State.get() : nullptr; }

void MapScene::SetViewSize(QSize size) {
  view_.SetSize(size);
  if (fitWorld_) view_.Fit(QRectF(0, 0, 1, 1), ViewGeometry::kMaxViewZoom);
  RequestVisible();
  Changed();
}

void MapScene::FitWorld() {
  fitWorld_ = true;
  view_.Fit(QRectF(0, 0, 1, 1), ViewGeometry::kMaxViewZoom);
  RequestVisible();
  Changed();
}

void MapScene::PanBy(int dx, int dy) {
  fitWorld_ = false;
  view_.PanBy(dx, dy);
  RequestVisible();
  Changed();
}

void MapScene::ZoomAbout(QPointF screen, int zoom) {
  fitWorld_ = false;
  if (!view_.ZoomAbout(screen, zoom)) return;
  RequestVisible();
  Changed();
}

void MapScene::ZoomStep(int steps) {
  ZoomAbout(QPointF(view_.Size().width() / 2.0, view_.Size().height() / 2.0), view_.Zoom() + steps);
}

void MapScene::CenterOn(double nx, double ny, int zoom) {
  fitWorld_ = false;
  view_.CenterOn(nx, ny, zoom);
  RequestVisible();
  Changed();
}

Result<std::string> MapScene::OpenProject(const std::string& path, const ViewGeometry* keepView) {
  const Result<ProjectInfo> opened = quorvane::OpenProject(path);
  if (!opened) return opened.error();
  // Keys of a grid that cannot be used: its tiles are never drawn in a grid they are not of.
  Result<TileMatrixSet> grid = ReadProjectGrid(path);
  if (!grid)
    return Problem{Fill(QTr("MapScene", "無法顯示專案:\n%1\n%2"), path, grid.error().Message)};
  std::unique_ptr<GridOutlines> outlines;
  Result<std::unique_ptr<GridProjection>> projection = std::unique_ptr<GridProjection>();
  TileRange range = opened->Range;
  if (!grid->IsWebMercator()) {
    if (!grid->HasLevel(opened->Zoom))
      return Problem{Fill(
          QTr("MapScene", "不是專案檔案:\n%1\n專案的網格 (%2) 沒有第 %3 級 (0 到 %4)."), path,
          GridLabel(*grid), std::to_string(opened->Zoom), std::to_string(grid->LevelCount() - 1))};
    Result<std::unique_ptr<GridOutlines>> made = GridOutlines::Make(*grid, opened->Zoom, range);
    if (!made)
      return Problem{Fill(QTr("MapScene", "無法顯示專案:\n%1\n%2"), path, made.error().Message)};
    outlines = std::move(*made);
    projection = GridProjection::Make(grid->Crs);
    if (!projection)
      return Problem{
          Fill(QTr("MapScene", "無法顯示專案:\n%1\n%2"), path, projection.error().Message)};
    // No tile lies beyond the level's matrix.
    range = outlines->Region();
    if (range.Count() == 0)
      return Problem{Fill(QTr("MapScene", "不是專案檔案:\n%1\n圖塊範圍在專案網格第 %2 級之外."),
                          path, std::to_string(opened->Zoom))};
  }
  // A shape that cannot be read leaves its tiles indistinguishable from holes.
  Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(path, opened->Zoom);
  if (!coverage) return coverage.error();
  if (project_) cache_.EraseSource(project_->Tiles->Source);
  project_.reset();

  auto d = std::make_unique<OpenedProject>();
  d->Info = *opened;
  d->Info.Range = range;
  d->Grid = std::move(*grid);
  d->Outlines = std::move(outlines);
  d->Projection = std::move(*projection);
  auto tiles = std::make_shared<ProjectTiles>();
  tiles->Source = ++lastSource_;
  tiles->Zoom = d->Info.Zoom;
  tiles->Range = d->Info.Range;
  tiles->Folder = d->Info.Names.TileFolder();
  tiles->BlankBytes = blankBytes_;
  tiles->BlankImage = blankImage_;
  d->State = std::make_unique<ProjectState>(tiles->Folder, tiles->Range, blankBytes_, *coverage);
  tiles->State = d->State.get();
  d->Ages = std::make_unique<ProjectAges>(d->Info.Names.FactsPath(), tiles->Folder, tiles->Range);
  d->Ages->onRead = [this] { Changed(); };
  // Watched before the scan lists the folder: no file stored in between goes unseen.
  d->Watch = std::make_unique<FolderWatch>(tiles->Folder);
  d->Watch->onFiles = [this](const std::vector<std::string>& names) { FollowFiles(names); };
  // Not from inside the watch's own call: opening again replaces it.
  d->Watch->onAppeared = [this] { QTimer::singleShot(0, this, [this] { Reopen(); }); };
  d->Watch->onLost = [this] {
    if (project_) project_->RescanDue = true;
  };
  d->Opened.start();
  d->Tiles = tiles;
  TileLoader::SourceFactory make = [tiles] { return std::make_unique<ProjectProvider>(tiles); };
  if (d->Outlines)
    make = [tiles, grid = d->Grid,
            cache = MakeSourceTileCache(d->Grid, kSourceTileBytes, kSourceSentBytes)] {
      return std::make_unique<WarpedProvider>(grid, WarpLevels{tiles->Zoom, tiles->Zoom}, cache,
                                              std::make_unique<ProjectGridReader>(tiles, grid));
    };
  d->Loader = std::make_unique<TileLoader>(options_.ProjectThreads, std::move(make),
                                           [this](LoadResult r) { OnResult(std::move(r)); });

  std::string notice;
  if (!d->State->FolderExists()) {
    d->Notice = Fill(QTr("MapScene", "圖塊資料夾不存在: %1"), tiles->Folder);
    notice =
        Fill(QTr("MapScene", "專案的圖塊資料夾不存在:\n%1\n所有圖塊都顯示為缺少."), tiles->Folder);
  }
  project_ = std::move(d);
  corruptLoads_ = 0;
  projectLoads_ = 0;
  fitWorld_ = false;
  if (keepView) {
    view_ = *keepView;
  } else if (project_->Outlines) {
    // At the zoom that shows its tiles about as large as their own pixels.
    const QRectF n = project_->Outlines->RegionBounds();
    view_.CenterOn(n.center().x(), n.center().y(),
                   int(std::lround(project_->Outlines->NaturalZoom())));
  } else {
    const QRectF n = NormalizedRange(tiles->Range, tiles->Zoom);
    view_.CenterOn(n.center().x(), n.center().y(), tiles->Zoom);
  }
  // The tiles on screen are asked for before the folder pass begins.
  RequestVisible();
  project_->State->StartScan();
  scanTimer_.start();
  agesTimer_.start();
  Changed();
  return notice;
}

void MapScene::CloseProject() {
  if (!project_) return;
  cache_.EraseSource(project_->Tiles->Source);
  project_.reset();
  scanTimer_.stop();
  agesTimer_.stop();
  corruptLoads_ = 0;
  RequestVisible();
  Changed();
}

void MapScene::FitProject() {
  if (!project_) return;
  if (project_->Outlines)
    view_.Fit(project_->Outlines->RegionBounds(),
              int(std::lround(project_->Outlines->NaturalZoom())));
  else view_.Fit(NormalizedRange(project_->Info.Range, project_->Info.Zoom), project_->Info.Zoom);
  RequestVisible();
  Changed();
}

void MapScene::FitArea(const QRectF& normalized) {
  fitWorld_ = false;
  view_.Fit(normalized, ViewGeometry::kMaxViewZoom);
  RequestVisible();
  Changed();
}

void MapScene::UseSettings(const AppSettings& settings) {
  const auto sourceOf = [](const AppSettings& s) {
    return std::make_tuple(s.SV, s.Subdomains, s.UserAgent, s.Referer, s.CaFile, s.RequestRate, s.MaxZoom, s.MinZoom, s.MatrixIds,
                           s.UseProxy, s.ProxyServer, s.ProxyPort, s.ProxyUsername, s.ProxyPassword);
  };
  const bool changed = sourceOf(settings) != sourceOf(settings_);
  settings_ = settings;
  const TileMatrixSet grid = TileSourceOf(settings_).Grid;
  if (!changed) return UseSourceGrid(grid);
  sourceGrid_ = grid;
  DropService();
  RequestVisible();
  Changed();
}

void MapScene::DropService() {
  if (service_) {
    // Threads waiting for a turn at the old source let go; the next want makes new ones.
    serviceStop_->store(true);
    service_.reset();
    serviceStop_ = std::make_shared<std::atomic<bool>>(false);
  }
  cache_.EraseSource(kServiceSource);
  laterInRow_.clear();
  beyondLimitZooms_.clear();
  serviceError_.clear();
}

void MapScene::Reopen() {
  if (!project_) return;
  const ViewGeometry keep = view_;
  const std::string path = project_->Info.Names.ProjectPath();
  if (!OpenProject(path, &keep)) return;
  view_ = keep;
}

void MapScene::FollowFiles(const std::vector<std::string>& names) {
  if (!project_) return;
  ProjectState& state = *project_->State;
  const int zoom = project_->Info.Zoom;
  const uint32_t source = project_->Tiles->Source;
  bool any = false;
  for (const std::string& name : names) {
    if (!state.Follow(name)) {
      // Its tile's count is known only to a new scan.
      if (!state.HasTileStates()) project_->RescanDue = true;
      continue;
    }
    any = true;
    ++followedFiles_;
    // Its tile lies under map tiles of other addresses: warped again once a second.
    if (project_->Outlines) {
      project_->WarpsStale = true;
      continue;
    }
    int x = 0, y = 0;
    ParseTileFileName(name.c_str(), x, y);
    // The tile as loaded before, and every lower zoom's picture that holds it.
    for (int z = zoom, d = 0; z >= 0; --z, ++d) cache_.Erase({source, {z, x >> d, y >> d}});
  }
  if (!any) return;
  RequestVisible();
  Changed();
}

void MapScene::FollowTick() {
  if (!project_) return;
  project_->Ages->FollowFile();
  ProjectState& state = *project_->State;
  state.UpdateOverview();
  if (project_->RescanDue && state.ScanComplete() &&
      project_->Opened.elapsed() >= std::max<long long>(kRescanEveryMs, 4 * project_->ScanMs))
    return Reopen();
  if (project_->WarpsStale) {
    project_->WarpsStale = false;
    cache_.EraseSource(project_->Tiles->Source);
    RequestVisible();
    Changed();
  }
  // An overview built since (the states of a zoomed-out view).
  if (state.Version() != project_->ShownVersion) {
    project_->ShownVersion = state.Version();
    Changed();
  }
}

void MapScene::Refresh() {
  if (project_) {
    Reopen();
  } else {
    cache_.EraseIf([](const TileCache::Entry& e) {
      return e.Status == LoadStatus::Failed || e.Status == LoadStatus::Missing;
    });
    serviceError_.clear();
  }
  RequestVisible();
  Changed();
}

void MapScene::SetStateLayer(bool on) {
  stateLayer_ = on;
  Changed();
}

void MapScene::SetAgeLayer(bool on) {
  ageLayer_ = on;
  Changed();
}

ProjectAges* MapScene::Ages() const { return project_ ? project_->Ages.get() : nullptr; }

std::optional<KnownAge> MapScene::AgeAt(int x, int y) const {
  if (!project_ || !project_->Ages->Current()) return std::nullopt;
  const KnownAge* known = project_->Ages->Current()->Find(x, y);
  return known ? std::optional<KnownAge>(*known) : std::nullopt;
}

std::string MapScene::AgesProblem() const {
  return project_ && project_->Ages->Current() ? project_->Ages->Current()->Problem : std::string();
}

void MapScene::SetPick(std::optional<QRectF> normalized, std::optional<QRectF> tilesNormalized) {
  pick_ = normalized;
  pickTiles_ = tilesNormalized;
  Changed();
}

void MapScene::SetArea(std::vector<QPolygonF> rings) {
  area_ = std::move(rings);
  Changed();
}

void MapScene::SetDraft(std::vector<QPointF> points) {
  draft_ = std::move(points);
  Changed();
}

const ProjectTiles* MapScene::ShownProject() const {
  // A project of another grid lies over the service's map, its pictures not drawn.
  return project_ && !project_->Outlines ? project_->Tiles.get() : nullptr;
}

bool MapScene::ProjectInOtherGrid() const { return project_ && project_->Outlines; }

int MapScene::ViewZoomOf(const std::string& projectPath) {
  const ProjectInfo info = ReadProjectInfo(projectPath);
  const Result<TileMatrixSet> grid = ReadProjectGrid(projectPath);
  if (!grid || grid->IsWebMercator() || !grid->HasLevel(info.Zoom)) return info.Zoom;
  const Result<std::unique_ptr<GridOutlines>> outlines =
      GridOutlines::Make(*grid, info.Zoom, info.Range);
  return outlines ? int(std::lround((*outlines)->NaturalZoom())) : info.Zoom;
}

int MapScene::ProjectViewZoom() const {
  if (!project_) return 0;
  return project_->Outlines ? int(std::lround(project_->Outlines->NaturalZoom()))
                            : project_->Info.Zoom;
}

std::optional<std::pair<int, int>> MapScene::ProjectTileAt(QPointF screen) const {
  if (!project_) return std::nullopt;
  const QPointF n = view_.Normalized(screen);
  if (project_->Outlines) return project_->Outlines->TileAt(n);
  const int p = project_->Info.Zoom;
  const double cells = std::ldexp(1.0, p);
  if (n.y() < 0 || n.y() >= 1) return std::nullopt;
  return std::pair<int, int>{WrapColumn(int(std::floor(n.x() * cells)), p),
                             int(cells) - 1 - int(std::floor(n.y() * cells))};
}

void MapScene::UseSourceGrid(const TileMatrixSet& grid) {
  if (grid == sourceGrid_) return;
  sourceGrid_ = grid;
  // The same addresses name other tiles now: nothing the old grid gave stays.
  DropService();
  RequestVisible();
  Changed();
}

ShownTiles MapScene::Shown() const { return TilesShown(view_, ShownProject()); }

std::optional<ShownTiles> MapScene::WarpedProjectShown() const {
  if (!project_ || !project_->Outlines || !project_->Loader) return std::nullopt;
  ShownTiles s;
  s.Source = project_->Tiles->Source;
  s.Zoom = view_.Zoom();
  auto it = project_->WarpedRanges.find(s.Zoom);
  if (it == project_->WarpedRanges.end())
    it = project_->WarpedRanges
             .emplace(s.Zoom, WebMercatorRangeOf(*project_->Projection, project_->Grid,
                                                 project_->Info.Zoom, project_->Info.Range, s.Zoom))
             .first;
  s.Within = it->second;
  // Zoomed in, a coarser warp stands in while the tiles come.
  s.LowestStandIn = s.Zoom - 6;
  return s;
}

QRectF MapScene::NormalizedView() const {
  return QRectF(view_.Normalized(QPointF(0, 0)),
                view_.Normalized(QPointF(view_.Size().width(), view_.Size().height())));
}

void MapScene::RequestVisible() {
  const ShownTiles shown = Shown();
  const std::vector<TileId> ids = PlanRequests(view_, shown, cache_, NowMs());
  if (!project_ || project_->Outlines) {
    ServiceLoader().Want(ids);
    if (const std::optional<ShownTiles> warped = WarpedProjectShown())
      project_->Loader->Want(PlanRequests(view_, *warped, cache_, NowMs()));
    if (project_) {
      // The ages of the tiles in view, when few enough to be shown one by one.
      TileRange ages{0, -1, 0, -1};
      const auto ranges = project_->Outlines->TilesIn(NormalizedView());
      if (ranges.size() == 1 && ranges[0].second.Count() <= kMaxGridCells) ages = ranges[0].second;
      project_->Ages->Want(ages);
    }
  } else {
    if (service_) service_->Want({});
    project_->Loader->Want(ids);
    // The ages of the project's tiles on screen, whenever they are shown one by one (for the
    // tint and the status line).
    TileRange ages{0, -1, 0, -1};  // none
    if (!shown.StatesOnly) {
      const TileRange& r = project_->Info.Range;
      ages = view_.VisibleTiles(project_->Info.Zoom);
      ages = {std::max(ages.MinX, r.MinX), std::min(ages.MaxX, r.MaxX), std::max(ages.MinY, r.MinY),
              std::min(ages.MaxY, r.MaxY)};
    }
    project_->Ages->Want(ages);
  }
}

void MapScene::OnResult(LoadResult r) {
  const bool service = r.Id.Source == kServiceSource;
  if (!service && (!project_ || r.Id.Source != project_->Tiles->Source)) return;
  if (service) {
    if (r.Status == LoadStatus::Failed) {
      serviceError_ = r.Failure.Message;
    } else {
      serviceError_.clear();
    }
  } else {
    ++projectLoads_;
  }
  if (r.Status == LoadStatus::Corrupt) ++corruptLoads_;
  if (service && r.BeyondLimit) beyondLimitZooms_.insert(r.Id.Tile.Zoom);
  int64_t stamp = NowMs();
  if (service && r.RetryMs >= 0 && ++laterInRow_[r.Id] < kLaterTries) {
    // The server asked for a wait: the failure is worth asking again once it is over (as
    // the workers do, up to five refusals in a row; then as any failure).
    stamp = stamp - kRetryFailedMs + r.RetryMs;
    QTimer::singleShot(std::chrono::milliseconds(r.RetryMs + 20), this, [this] { RequestVisible(); });
  } else if (service && r.RetryMs < 0) {
    laterInRow_.erase(r.Id);
  }
  cache_.Insert(r.Id, {r.Status, std::move(r.Image), stamp});
  Changed();
}

SceneFrame MapScene::Frame() {
  const ShownTiles shown = Shown();
  const std::shared_ptr<const AgeSnapshot> ages =
      ageLayer_ && project_ ? project_->Ages->Current() : nullptr;
  SceneFrame f =
      FrameBuilder(view_, cache_)
          .Build(shown, ShownProject(),
                 {stateLayer_, pick_, pickTiles_, area_, draft_,
                  ShownProject() ? ages.get() : nullptr, QDateTime::currentSecsSinceEpoch()});
  if (ProjectInOtherGrid()) {
    if (const std::optional<ShownTiles> warped = WarpedProjectShown())
      FrameBuilder(view_, cache_).AddOverlay(f, *warped);
    AddProjectCells(f, ages.get());
  }
  // An empty map says why: zoomed out beyond what a warp may read.
  if (!project_ && !sourceGrid_.IsWebMercator() && f.Images.empty() && f.Loading == 0 &&
      beyondLimitZooms_.count(view_.Zoom()))
    f.Notice =
        Fill(QTr("MapScene", "此圖源的網格 %1 在這個縮放要讀的圖塊太多, 放大才會顯示它的影像."),
             GridLabel(sourceGrid_));
  return f;
}

void MapScene::AddProjectCells(SceneFrame& f, const AgeSnapshot* ages) {
  GridOutlines& outlines = *project_->Outlines;
  const ProjectState& states = *project_->State;
  const TileRange& region = outlines.Region();
  const QRectF seen = NormalizedView();
  const auto ranges = outlines.TilesIn(seen);
  // Tile by tile while few are in view; else in the blocks of the states' overview (or,
  // before it is there, blocks without a colour), as few as still fill the view.
  int bx = 1, by = 1;
  const StateOverview::Level* blocks = nullptr;
  const std::shared_ptr<const StateOverview> overview = states.Overview();
  if (BlocksIn(ranges, region, 1, 1) > kMaxGridCells || !states.HasTileStates()) {
    for (const StateOverview::Level& l : overview->Levels) {
      blocks = &l;
      if (BlocksIn(ranges, region, l.TilesPerPixelX, l.TilesPerPixelY) <= kMaxGridCells) break;
    }
    if (blocks) {
      bx = blocks->TilesPerPixelX;
      by = blocks->TilesPerPixelY;
    }
    while (BlocksIn(ranges, region, bx, by) > kMaxGridCells) bx *= 2, by *= 2;
  }
  const double tilePixels = project_->Grid.Level(outlines.Level()).TileWidth *
                            std::exp2(view_.Zoom() - outlines.NaturalZoom());
  const double cellPixels = tilePixels * std::max(bx, by);
  f.GridLines = cellPixels >= 8;
  const long long now = QDateTime::currentSecsSinceEpoch();
  const QRectF screen(QPointF(0, 0), QSizeF(view_.Size()));
  for (const GridOutlines::Cell& c : outlines.CellsIn(seen, bx, by, StepsFor(cellPixels))) {
    SceneFrame::GridCell cell;
    cell.Tiles = c.Tiles;
    cell.Outline.reserve(c.Outline.size());
    for (const QPointF& p : c.Outline) cell.Outline << view_.ScreenOf(p);
    if (!cell.Outline.boundingRect().intersects(screen)) continue;
    if (bx == 1 && by == 1) {
      const int x = c.Tiles.MinX, y = c.Tiles.MinY;
      const TileState state = states.StateOf(x, y);
      const KnownAge* known = ages ? ages->Find(x, y) : nullptr;
      if (states.Outside(x, y)) {
        cell.Fill = CellFill(ProjectState::OutsideColour());
      } else if (ages) {
        // A tile gone since its facts were written has no age.
        if (const auto age =
                known && state != TileState::Missing ? AgeOf(known->Fetched, now) : std::nullopt)
          cell.Fill = AgeTint(*age);
      } else if (state != TileState::Unknown) {
        cell.Fill = CellFill(ProjectState::ColourOf(state));
      }
    } else if (blocks && bx == blocks->TilesPerPixelX && by == blocks->TilesPerPixelY &&
               c.BlockColumn < blocks->Image.width() && c.BlockRow < blocks->Image.height()) {
      cell.Fill = CellFill(blocks->Image.pixel(c.BlockColumn, c.BlockRow));
    }
    f.GridCells.push_back(std::move(cell));
  }
  for (const auto& [copy, r] : ranges) {
    QPolygonF edge;
    edge.reserve(outlines.RegionOutline().size());
    for (const QPointF& p : outlines.RegionOutline()) edge << view_.ScreenOf(p + QPointF(copy, 0));
    f.GridEdges.push_back(std::move(edge));
  }
}

const std::string& MapScene::ProjectNotice() const {
  static const std::string none;
  return project_ ? project_->Notice : none;
}

size_t MapScene::PendingLoads() const {
  size_t n = 0;
  for (const TileLoader* l : {service_.get(), project_ ? project_->Loader.get() : nullptr})
    if (l) n += l->Queue().Waiting() + l->Queue().InFlight();
  return n;
}

size_t MapScene::DroppedRequests() const {
  size_t n = 0;
  for (const TileLoader* l : {service_.get(), project_ ? project_->Loader.get() : nullptr})
    if (l) n += l->Queue().DroppedTotal();
  return n;
}

}  // namespace quorvane
