#include "MapScene.h"

#include "AreaPick.h"
#include "RequestPlanner.h"
#include "TileProviders.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "tiles/TileFileRead.h"
#include "workers/LaterAnswer.h"
#include "workers/WorkerConfig.h"

#include <QDateTime>
#include <algorithm>
#include <tuple>

namespace quorvane {

namespace {

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

struct MapScene::OpenedProject {
  ProjectInfo Info;
  std::shared_ptr<ProjectTiles> Tiles;
  std::unique_ptr<ProjectState> State;
  std::unique_ptr<ProjectAges> Ages;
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
    if (project_->State->ScanComplete()) scanTimer_.stop();
    Changed();
  });
  agesTimer_.setInterval(1000);
  connect(&agesTimer_, &QTimer::timeout, this, [this] {
    if (project_) project_->Ages->FollowFile();
  });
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
    service_ = std::make_unique<TileLoader>(
        options_.ServiceThreads,
        [source, proxy, pacer, stop = serviceStop_] {
          return std::make_unique<ServiceProvider>(source, proxy, pacer, stop);
        },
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
  // A shape that cannot be read leaves its tiles indistinguishable from holes.
  Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(path, opened->Zoom);
  if (!coverage) return coverage.error();
  if (project_) cache_.EraseSource(project_->Tiles->Source);
  project_.reset();

  auto d = std::make_unique<OpenedProject>();
  d->Info = *opened;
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
  d->Tiles = tiles;
  d->Loader = std::make_unique<TileLoader>(
      options_.ProjectThreads, [tiles] { return std::make_unique<ProjectProvider>(tiles); },
      [this](LoadResult r) { OnResult(std::move(r)); });

  std::string notice;
  if (!d->State->FolderExists()) {
    d->Notice = "圖塊資料夾不存在: " + tiles->Folder;
    notice = "專案的圖塊資料夾不存在:\n" + tiles->Folder + "\n所有圖塊都顯示為缺少.";
  }
  project_ = std::move(d);
  corruptLoads_ = 0;
  projectLoads_ = 0;
  const QRectF n = NormalizedRange(tiles->Range, tiles->Zoom);
  fitWorld_ = false;
  if (keepView) view_ = *keepView;
  else view_.CenterOn(n.center().x(), n.center().y(), tiles->Zoom);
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
  view_.Fit(NormalizedRange(project_->Info.Range, project_->Info.Zoom), project_->Info.Zoom);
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
  if (!changed) return;
  if (service_) {
    // Threads waiting for a turn at the old source let go; the next want makes new ones.
    serviceStop_->store(true);
    service_.reset();
    serviceStop_ = std::make_shared<std::atomic<bool>>(false);
  }
  cache_.EraseSource(kServiceSource);
  laterInRow_.clear();
  serviceError_.clear();
  servicePictureBytes_ = servicePictures_ = 0;
  RequestVisible();
  Changed();
}

void MapScene::Refresh() {
  if (project_) {
    // Open it again, keeping the view.
    const ViewGeometry keep = view_;
    const std::string path = project_->Info.Names.ProjectPath();
    if (OpenProject(path)) view_ = keep;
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
  return project_ ? project_->Tiles.get() : nullptr;
}

void MapScene::RequestVisible() {
  const ShownTiles shown = TilesShown(view_, ShownProject());
  const std::vector<TileId> ids = PlanRequests(view_, shown, cache_, NowMs());
  if (!project_) {
    ServiceLoader().Want(ids);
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
      if (r.Status == LoadStatus::Picture) {
        servicePictureBytes_ += (long long)r.Bytes;
        ++servicePictures_;
      }
    }
  } else {
    ++projectLoads_;
  }
  if (r.Status == LoadStatus::Corrupt) ++corruptLoads_;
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
  const ShownTiles shown = TilesShown(view_, ShownProject());
  const std::shared_ptr<const AgeSnapshot> ages =
      ageLayer_ && project_ ? project_->Ages->Current() : nullptr;
  return FrameBuilder(view_, cache_)
      .Build(shown, ShownProject(),
             {stateLayer_, pick_, pickTiles_, area_, draft_, ages.get(), QDateTime::currentSecsSinceEpoch()});
}

const std::string& MapScene::ProjectNotice() const {
  static const std::string none;
  return project_ ? project_->Notice : none;
}

long long MapScene::TypicalTileBytes() const {
  return servicePictures_ >= 16 ? servicePictureBytes_ / servicePictures_ : kDefaultTileBytes;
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
