#include "MapScene.h"

#include "AreaPick.h"
#include "job/ProjectOpen.h"
#include "TileSources.h"
#include "platform/TileFileRead.h"
#include "tiles/TileGrid.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

TileRange Intersect(const TileRange& a, const TileRange& b) {
  TileRange r;
  r.MinX = std::max(a.MinX, b.MinX);
  r.MaxX = std::min(a.MaxX, b.MaxX);
  r.MinY = std::max(a.MinY, b.MinY);
  r.MaxY = std::min(a.MaxY, b.MaxY);
  return r;
}

// The tiles of a zoom d levels lower that cover the range (rows may be negative: the
// shift rounds towards the south, as the grid does).
TileRange Coarser(const TileRange& r, int d) {
  return {r.MinX >> d, r.MaxX >> d, r.MinY >> d, r.MaxY >> d};
}

bool HasPicture(const TileCache::Entry* e) {
  return e && (e->status == LoadStatus::Picture || e->status == LoadStatus::Blank);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString StateName(TileState s) {
  switch (s) {
    case TileState::Stored: return QString::fromUtf8("已存");
    case TileState::Blank: return QString::fromUtf8("空白");
    case TileState::Missing: return QString::fromUtf8("缺少");
    case TileState::Unknown: break;
  }
  return QString::fromUtf8("未知");
}

}  // namespace

struct MapScene::OpenProjectData {
  ProjectInfo info;
  std::shared_ptr<ProjectTiles> tiles;
  std::unique_ptr<ProjectState> state;
  std::unique_ptr<TileLoader> loader;  // declared last: stops before the state goes
  std::string notice;
};

MapScene::MapScene(const AppSettings& settings, const std::string& blankPath, Options options)
    : settings_(settings), options_(options), cache_(options.cacheBytes) {
  // Without the blank picture, blank tiles count as stored ones.
  ReadTileFile(blankPath, blankBytes_);
  blankImage_ = DecodeTile(blankBytes_);
  view_.CenterOn(0.5, 0.5, 2);
  scanTimer_.setInterval(200);
  connect(&scanTimer_, &QTimer::timeout, this, [this] {
    if (!project_) return scanTimer_.stop();
    if (project_->state->ScanComplete()) scanTimer_.stop();
    Changed();
  });
}

MapScene::~MapScene() {
  project_.reset();
  service_.reset();
}

void MapScene::Changed() {
  if (onChanged) onChanged();
}

TileLoader& MapScene::ServiceLoader() {
  if (!service_) {
    const std::string base = settings_.SV;
    const ProxySettings proxy = ProxyOf(settings_);
    service_ = std::make_unique<TileLoader>(
        options_.serviceThreads,
        [base, proxy] { return std::make_unique<ServiceSource>(base, proxy); },
        [this](LoadResult r) { OnResult(std::move(r)); });
  }
  return *service_;
}

const ProjectInfo& MapScene::Project() const { return project_->info; }

ProjectState* MapScene::State() const { return project_ ? project_->state.get() : nullptr; }

void MapScene::SetViewSize(QSize size) {
  view_.SetSize(size);
  RequestVisible();
  Changed();
}

void MapScene::PanBy(int dx, int dy) {
  view_.PanBy(dx, dy);
  RequestVisible();
  Changed();
}

void MapScene::ZoomAbout(QPointF screen, int zoom) {
  if (!view_.ZoomAbout(screen, zoom)) return;
  RequestVisible();
  Changed();
}

void MapScene::ZoomStep(int steps) {
  ZoomAbout(QPointF(view_.Size().width() / 2.0, view_.Size().height() / 2.0), view_.Zoom() + steps);
}

void MapScene::CenterOn(double nx, double ny, int zoom) {
  view_.CenterOn(nx, ny, zoom);
  RequestVisible();
  Changed();
}

MapScene::OpenOutcome MapScene::OpenProject(const std::string& path) {
  const ProjectOpening opened = quorvane::OpenProject(path);
  if (!opened.Project) return {false, opened.Message};
  if (project_) cache_.EraseSource(project_->tiles->source);
  project_.reset();

  auto d = std::make_unique<OpenProjectData>();
  d->info = *opened.Project;
  auto tiles = std::make_shared<ProjectTiles>();
  tiles->source = ++lastSource_;
  tiles->zoom = d->info.Zoom;
  tiles->range = d->info.Range;
  tiles->folder = d->info.Names.TileFolder();
  tiles->blankBytes = blankBytes_;
  tiles->blankImage = blankImage_;
  d->state = std::make_unique<ProjectState>(tiles->folder, tiles->range, blankBytes_);
  tiles->state = d->state.get();
  d->tiles = tiles;
  d->loader = std::make_unique<TileLoader>(
      options_.projectThreads, [tiles] { return std::make_unique<ProjectSource>(tiles); },
      [this](LoadResult r) { OnResult(std::move(r)); });

  OpenOutcome out{true, ""};
  if (!d->state->FolderExists()) {
    d->notice = "圖塊資料夾不存在: " + tiles->folder;
    out.message = "專案的圖塊資料夾不存在:\n" + tiles->folder + "\n所有圖塊都顯示為缺少.";
  }
  project_ = std::move(d);
  mode_ = Mode::Project;
  corrupt_ = 0;
  projectLoads_ = 0;
  const QRectF n = NormalizedRange(tiles->range, tiles->zoom);
  view_.CenterOn(n.center().x(), n.center().y(), tiles->zoom);
  // The tiles on screen are asked for before the folder pass begins.
  RequestVisible();
  project_->state->StartScan();
  scanTimer_.start();
  Changed();
  return out;
}

void MapScene::CloseProject() {
  if (!project_) return;
  cache_.EraseSource(project_->tiles->source);
  project_.reset();
  scanTimer_.stop();
  mode_ = Mode::Map;
  corrupt_ = 0;
  RequestVisible();
  Changed();
}

void MapScene::FitProject() {
  if (!project_) return;
  view_.Fit(NormalizedRange(project_->info.Range, project_->info.Zoom), project_->info.Zoom);
  RequestVisible();
  Changed();
}

void MapScene::Refresh() {
  if (project_) {
    // Open it again, keeping the view.
    const ViewGeometry keep = view_;
    const std::string path = project_->info.Names.ProjectPath();
    const OpenOutcome o = OpenProject(path);
    if (o.ok) view_ = keep;
  } else {
    cache_.EraseIf([](const TileCache::Entry& e) {
      return e.status == LoadStatus::Failed || e.status == LoadStatus::Missing;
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

void MapScene::SetPick(std::optional<QRectF> normalized, std::optional<QRectF> tilesNormalized) {
  pick_ = normalized;
  pickTiles_ = tilesNormalized;
  Changed();
}

bool MapScene::Usable(const TileCache::Entry* e) const {
  return e && !(e->status == LoadStatus::Failed && NowMs() - e->stampMs > kRetryFailedMs);
}

bool MapScene::ProjectOverview() const {
  if (!project_) return false;
  const int p = project_->info.Zoom, v = view_.Zoom();
  if (v >= p) return false;
  if (p - v > ProjectSource::kMaxCompositeDepth) return true;
  return Intersect(view_.VisibleTiles(p), project_->info.Range).Count() > kOverviewTileLimit;
}

void MapScene::RequestVisible() {
  // The view's tiles first, nearest the centre first; then a ring of one tile around it.
  struct Want {
    int ring;
    double distance;
    TileId id;
  };
  std::vector<Want> wants;
  const QPointF centre(view_.Size().width() / 2.0, view_.Size().height() / 2.0);
  const auto collect = [&](uint32_t source, int z, const TileRange* within) {
    const TileRange inner = view_.VisibleTiles(z), outer = view_.VisibleTiles(z, 1);
    TileRange r = within ? Intersect(outer, *within) : outer;
    for (int x = r.MinX; x <= r.MaxX && r.Count() > 0; ++x)
      for (int y = r.MinY; y <= r.MaxY; ++y) {
        const TileId id{source, z, x, y};
        if (Usable(cache_.Peek(id))) continue;
        const bool in = x >= inner.MinX && x <= inner.MaxX && y >= inner.MinY && y <= inner.MaxY;
        const QPointF c = view_.TileRect(z, x, y).center() - centre;
        wants.push_back({in ? 0 : 1, c.x() * c.x() + c.y() * c.y(), id});
      }
  };
  const int v = view_.Zoom();
  if (mode_ == Mode::Map) {
    collect(kServiceSource, v, nullptr);
  } else {
    const int p = project_->info.Zoom;
    const TileRange& range = project_->info.Range;
    if (v >= p) {
      collect(project_->tiles->source, p, &range);
    } else if (!ProjectOverview()) {
      const TileRange coarse = Coarser(range, p - v);
      collect(project_->tiles->source, v, &coarse);
    }
  }
  std::sort(wants.begin(), wants.end(), [](const Want& a, const Want& b) {
    return a.ring != b.ring ? a.ring < b.ring : a.distance < b.distance;
  });
  std::vector<TileId> ids;
  ids.reserve(wants.size());
  for (const Want& w : wants) ids.push_back(w.id);
  if (mode_ == Mode::Map) {
    ServiceLoader().Want(ids);
  } else {
    if (service_) service_->Want({});
    project_->loader->Want(ids);
  }
}

void MapScene::OnResult(LoadResult r) {
  const bool service = r.id.source == kServiceSource;
  if (!service && (!project_ || r.id.source != project_->tiles->source)) return;
  if (service) {
    if (r.status == LoadStatus::Failed) {
      serviceError_ = r.message;
    } else {
      serviceError_.clear();
      if (r.status == LoadStatus::Picture) {
        serviceBytes_ += (long long)r.bytes;
        ++serviceTiles_;
      }
    }
  } else {
    ++projectLoads_;
  }
  if (r.status == LoadStatus::Corrupt) ++corrupt_;
  cache_.Insert(r.id, {r.status, std::move(r.image), NowMs()});
  Changed();
}

bool MapScene::AddAncestor(SceneFrame& f, const TileId& id, const QRectF& target, int lowestZoom) {
  for (int k = 1; id.z - k >= std::max(0, lowestZoom) && k <= 16; ++k) {
    const TileId a{id.source, id.z - k, id.x >> k, id.y >> k};
    const TileCache::Entry* e = cache_.Find(a);
    if (!HasPicture(e)) continue;
    const int n = 1 << k;
    const double w = e->image.width() / double(n), h = e->image.height() / double(n);
    const int col = id.x - (a.x << k), row = (n - 1) - (id.y - (a.y << k));
    f.images.push_back({e->image, QRectF(col * w, row * h, w, h), target});
    return true;
  }
  return false;
}

void MapScene::AddTile(SceneFrame& f, const TileId& id, const QRectF& target, int lowestZoom) {
  const TileCache::Entry* e = cache_.Find(id);
  if (HasPicture(e)) {
    f.images.push_back({e->image, QRectF(e->image.rect()), target});
    return;
  }
  if (e) {
    f.fills.push_back({target, e->status, false});
    return;
  }
  ++f.loading;
  if (!AddAncestor(f, id, target, lowestZoom)) f.fills.push_back({target, LoadStatus::Missing, true});
}

void MapScene::AddStates(SceneFrame& f, bool opaque) {
  const auto ov = project_->state->Overview();
  if (ov->levels.empty()) return;
  const int p = project_->info.Zoom;
  const TileRange& range = project_->info.Range;
  const double tile = std::ldexp(double(kTilePixels), view_.Zoom() - p);  // screen pixels
  // The coarsest level whose pixels are still no smaller than a screen pixel.
  size_t level = 0;
  while (level + 1 < ov->levels.size() &&
         ov->levels[level].tilesPerPixelX * tile < 1 && ov->levels[level].tilesPerPixelY * tile < 1)
    ++level;
  const StateOverview::Level& l = ov->levels[level];
  const double pw = l.tilesPerPixelX * tile, ph = l.tilesPerPixelY * tile;
  const QPointF origin = view_.TileRect(p, range.MinX, range.MaxY).topLeft();
  const QRectF whole(origin, QSizeF(l.image.width() * pw, l.image.height() * ph));
  const QRectF shown = whole.intersected(QRectF(QPointF(0, 0), QSizeF(view_.Size())))
                           .intersected(view_.RangeRect(p, range));
  if (shown.isEmpty()) return;
  f.states = l.image;
  f.statesSource = QRectF((shown.left() - origin.x()) / pw, (shown.top() - origin.y()) / ph,
                          shown.width() / pw, shown.height() / ph);
  f.statesTarget = shown;
  f.statesOpaque = opaque;
}

SceneFrame MapScene::Frame() {
  SceneFrame f;
  const int v = view_.Zoom();
  if (mode_ == Mode::Map) {
    const TileRange vis = view_.VisibleTiles(v);
    for (int x = vis.MinX; x <= vis.MaxX && vis.Count() > 0; ++x)
      for (int y = vis.MinY; y <= vis.MaxY; ++y)
        AddTile(f, {kServiceSource, v, x, y}, view_.TileRect(v, x, y), v - 12);
  } else {
    const int p = project_->info.Zoom;
    const uint32_t source = project_->tiles->source;
    const TileRange& range = project_->info.Range;
    const QRectF rect = view_.RangeRect(p, range);
    f.outline = rect;
    f.clip = rect;
    const int lowest = std::max(1, p - ProjectSource::kMaxCompositeDepth);
    if (v >= p) {
      const TileRange vis = Intersect(view_.VisibleTiles(p), range);
      for (int x = vis.MinX; x <= vis.MaxX && vis.Count() > 0; ++x)
        for (int y = vis.MinY; y <= vis.MaxY; ++y) {
          const QRectF target = view_.TileRect(p, x, y);
          AddTile(f, {source, p, x, y}, target, lowest);
          if (stateLayer_) f.marks.push_back({target, project_->state->StateOf(x, y)});
        }
    } else if (ProjectOverview()) {
      AddStates(f, true);
    } else {
      const TileRange vis = Intersect(view_.VisibleTiles(v), Coarser(range, p - v));
      for (int x = vis.MinX; x <= vis.MaxX && vis.Count() > 0; ++x)
        for (int y = vis.MinY; y <= vis.MaxY; ++y)
          AddTile(f, {source, v, x, y}, view_.TileRect(v, x, y), lowest);
      if (stateLayer_) AddStates(f, false);
    }
  }
  const auto onScreen = [&](const QRectF& n) {
    return QRectF(view_.ScreenOf(n.topLeft()), view_.ScreenOf(n.bottomRight()));
  };
  if (pick_) f.pick = onScreen(*pick_);
  if (pickTiles_) f.pickTiles = onScreen(*pickTiles_);
  return f;
}

QString MapScene::CursorText(QPointF screen) const {
  const auto tile = view_.TileAt(screen);
  if (!tile) return {};
  const int z = view_.Zoom();
  QString text = QString::fromUtf8("經度: %1  緯度: %2  X: %3  Y: %4  鍵: %5")
                     .arg(QString::number(view_.LongitudeAt(screen), 'f', 6),
                          QString::number(view_.LatitudeAt(screen), 'f', 6),
                          QString::number(tile->x()), QString::number(tile->y()),
                          Q(TileKey(tile->x(), tile->y(), z)));
  if (project_) {
    // The project's own tile under the cursor, and its state.
    const int p = project_->info.Zoom;
    const QPointF n = view_.Normalized(screen);
    const double cells = std::ldexp(1.0, p);
    const int x = int(std::floor(n.x() * cells));
    const int y = int(cells) - 1 - int(std::floor(n.y() * cells));
    const TileRange& r = project_->info.Range;
    if (x >= r.MinX && x <= r.MaxX && y >= r.MinY && y <= r.MaxY)
      text += QString::fromUtf8("  圖塊: %1 (%2)")
                  .arg(Q(TileFileName("", x, y)), StateName(project_->state->StateOf(x, y)));
  }
  return text;
}

QString MapScene::CountsText() const {
  if (!project_) return {};
  const StateCounts c = project_->state->Counts();
  if (c.complete)
    return QString::fromUtf8("已存: %1  空白: %2  缺少: %3  共: %4")
        .arg(c.stored).arg(c.blank).arg(c.missing).arg(c.total);
  return QString::fromUtf8("掃描中...  已存: %1  空白: %2  共: %3")
      .arg(c.stored).arg(c.blank).arg(c.total);
}

QString MapScene::MessageText() const {
  QStringList parts;
  if (mode_ == Mode::Map && !serviceError_.empty())
    parts << QString::fromUtf8("無法從圖塊伺服器取得圖塊: ") + Q(serviceError_);
  if (project_ && !project_->notice.empty()) parts << Q(project_->notice);
  if (corrupt_ > 0) parts << QString::fromUtf8("損壞的圖塊: %1").arg(corrupt_);
  return parts.join(QString::fromUtf8("  "));
}

long long MapScene::TypicalTileBytes() const {
  return serviceTiles_ >= 16 ? serviceBytes_ / serviceTiles_ : kDefaultTileBytes;
}

size_t MapScene::PendingLoads() const {
  size_t n = 0;
  for (const TileLoader* l : {service_.get(), project_ ? project_->loader.get() : nullptr})
    if (l) n += l->Queue().Waiting() + l->Queue().InFlight();
  return n;
}

size_t MapScene::DroppedRequests() const {
  size_t n = 0;
  for (const TileLoader* l : {service_.get(), project_ ? project_->loader.get() : nullptr})
    if (l) n += l->Queue().DroppedTotal();
  return n;
}

}  // namespace quorvane
