/*
 * Loads Web Mercator view tiles by warping tiles of another grid, which come either from a
 * project's tile folder or from a tile source fetched over HTTP. WarpedProvider::Load picks a grid
 * level for each view tile and asks the warper which source tiles it needs. It reads those tiles
 * through the shared SourceTileCache, which calls the provider's GridTileReader only on a miss.
 * The warper and projection are made on the first Load; if making them fails, the message is kept
 * and returned by every later load. Read outcomes fold into one LoadResult in this order: a failed
 * read, then a warp error, then no picture (Corrupt if any read was corrupt), else the image.
 */
#include "WarpedTiles.h"

#include "ProjectState.h"
#include "tiles/TileGrid.h"
#include "warp/WarpLevels.h"

#include <algorithm>

namespace quorvane {

ProjectGridReader::ProjectGridReader(std::shared_ptr<const ProjectTiles> project,
                                     TileMatrixSet grid)
    : project_(std::move(project)), grid_(std::move(grid)) {}

// Any level but the project's zoom gets an empty range (MinX 0 above MaxX -1), so Load finds every
// needed range disjoint and reads nothing.
std::optional<TileRange> ProjectGridReader::Holds(int level) const {
  if (level != project_->Zoom) return TileRange{0, -1, 0, -1};
  return project_->Range;
}

SourceRead ProjectGridReader::Read(int level, long long x, long long y) {
  SourceRead r;
  const TileRange& range = project_->Range;
  if (level != project_->Zoom || x < range.MinX || x > range.MaxX || y < range.MinY ||
      y > range.MaxY)
    return r;
  // A tile off a shaped project's shape is none of its tiles: never read.
  if (project_->State->Outside(int(x), int(y))) return r;
  // ClassifyTile fills bytes, so r.Bytes counts the file even when it yields no picture.
  std::string bytes;
  TileState state =
      ClassifyTile(TileFileName(project_->Folder, int(x), int(y)), project_->BlankBytes, &bytes);
  r.Bytes = bytes.size();
  if (state == TileState::Stored) {
    r.Picture = DecodeSourceTile(grid_, level, bytes);
    // As the other tiles of the viewer: a stored file that gives no picture is damaged.
    if (!r.Picture) state = TileState::Damaged;
  }
  // Only empty and damaged files count as corrupt; blank or missing ones give no picture without
  // that mark.
  r.Corrupt = state == TileState::Empty || state == TileState::Damaged;
  project_->State->Record(int(x), int(y), state);
  return r;
}

SourceGridReader::SourceGridReader(std::unique_ptr<SourceFetcher> fetcher)
    : fetcher_(std::move(fetcher)) {}

SourceRead SourceGridReader::Read(int level, long long x, long long y) {
  SourceRead r;
  const TileSource& source = fetcher_->Source();
  // A level outside the source's zooms fails at once, before any request.
  if (const auto problem = ZoomProblem(source, level)) {
    r.Failed = true;
    r.Failure.Message = *problem;
    return r;
  }
  SourceFetcher::Answer a = fetcher_->Fetch(Tile{level, int(x), int(y)});
  r.Bytes = a.Bytes.size();
  switch (a.What) {
    case SourceFetcher::Answer::Body:
      // Kept as sent, decoded by the cache.
      r.Encoded = std::move(a.Bytes);
      // An empty body is corrupt; NotFound leaves r at its defaults: no picture, not failed, not
      // corrupt.
      r.Corrupt = r.Encoded.empty();
      break;
    case SourceFetcher::Answer::NotFound:
      break;
    case SourceFetcher::Answer::Failed:
      r.Failed = true;
      r.Failure = std::move(a.Failure);
      r.RetryMs = a.RetryMs;
      break;
  }
  return r;
}

std::shared_ptr<SourceTileCache> MakeSourceTileCache(const TileMatrixSet& grid, size_t decodedBytes,
                                                     size_t encodedBytes) {
  // The decoder copies grid, so the cache does not depend on the caller's grid living on.
  return std::make_shared<SourceTileCache>(decodedBytes, encodedBytes,
                                           [grid](const Tile& tile, const std::string& bytes) {
                                             return DecodeSourceTile(grid, tile.Zoom, bytes);
                                           });
}

WarpLevels SourceWarpLevels(const TileSource& source) {
  // A MaxZoom of 0 leaves Last at the top level. With 10 levels and MinZoom 3: 0 gives 3..9, 12
  // clamps to 3..9, and 2 clamps to 3..3.
  const int top = std::max(0, source.Grid.LevelCount() - 1);
  WarpLevels l{std::clamp(source.MinZoom, 0, top), top};
  if (source.MaxZoom > 0) l.Last = std::clamp(source.MaxZoom, l.First, top);
  return l;
}

int WarpLevelFor(const GridProjection& projection, const TileMatrixSet& grid, const Tile& t,
                 WarpLevels levels) {
  // Adding 0.5 to the column and row gives the tile's centre.
  const LonLatPoint middle{double(TileXToLongitude(t.X + 0.5, t.Zoom)),
                           double(TileYToLatitude(t.Y + 0.5, t.Zoom))};
  return std::clamp(GridLevelFor(projection, grid, t.Zoom, middle), levels.First, levels.Last);
}

QImage WarpedImage(PixelBuffer& pixels, bool full) {
  const int w = pixels.Width(), h = pixels.Height();
  // When full, alpha is forced to 255, so the colour goes in unpremultiplied.
  QImage img(w, h, full ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  const Pixels p = pixels.View();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const uint8_t* rgb = p.Rgb + size_t(y) * p.RgbStride;
    const uint8_t* alpha = p.Alpha + size_t(y) * p.AlphaStride;
    for (int x = 0; x < w; ++x) {
      const QRgb c = qRgba(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2], full ? 255 : alpha[x]);
      line[x] = full ? c : qPremultiply(c);
    }
  }
  return img;
}

WarpedProvider::WarpedProvider(TileMatrixSet grid, WarpLevels levels,
                               std::shared_ptr<SourceTileCache> cache,
                               std::unique_ptr<GridTileReader> reader)
    : grid_(std::move(grid)),
      levels_(levels),
      cache_(std::move(cache)),
      reader_(std::move(reader)) {}

WarpedProvider::~WarpedProvider() = default;

LoadResult WarpedProvider::Load(const TileId& id) {
  LoadResult r;
  r.Id = id;
  // The make is tried only while there is neither a warper nor a kept problem, so a failure is
  // never retried.
  if (!warper_ && problem_.empty()) {
    Result<std::unique_ptr<GridWarper>> warper = GridWarper::Make(grid_);
    Result<std::unique_ptr<GridProjection>> projection = GridProjection::Make(grid_.Crs);
    if (!warper) problem_ = warper.error().Message;
    else if (!projection) problem_ = projection.error().Message;
    else warper_ = std::move(*warper), projection_ = std::move(*projection);
  }
  if (!warper_) {
    r.Status = LoadStatus::Failed;
    r.Failure.Message = problem_;
    return r;
  }
  r.Status = LoadStatus::Clear;
  const int level = WarpLevelFor(*projection_, grid_, id.Tile, levels_);
  const WarpTarget target = WebMercatorTileTarget(id.Tile, kTilePixels);
  const TileRange needed = warper_->SourceRange(level, target);
  // Zoomed far out: nothing rather than a warp that reads a whole level.
  r.BeyondLimit = needed.Count() > kMostSourceTiles;
  if (needed.Count() == 0 || r.BeyondLimit) return r;
  // If the needed range misses the held range entirely, the result is Clear without calling the
  // warper.
  const std::optional<TileRange> holds = reader_->Holds(level);
  if (holds && (needed.MaxX < holds->MinX || needed.MinX > holds->MaxX ||
                needed.MaxY < holds->MinY || needed.MinY > holds->MaxY))
    return r;

  std::optional<SourceRead> failed;
  bool corrupt = false;
  // The lambda adds to r, corrupt and failed by reference while the warper calls it once per
  // source tile.
  const SourceTileAt tileAt = [&](long long x, long long y) -> SourcePicture {
    if (holds && (x < holds->MinX || x > holds->MaxX || y < holds->MinY || y > holds->MaxY))
      return nullptr;
    // Once one read failed the view tile is asked again later: no more requests now.
    if (failed) return nullptr;
    SourceRead read =
        cache_->Get(Tile{level, int(x), int(y)}, [&] { return reader_->Read(level, x, y); });
    r.Bytes += read.Bytes;
    corrupt = corrupt || read.Corrupt;
    SourcePicture picture = read.Picture;
    // Only the first failure is kept; later calls return nullptr through the check above.
    if (read.Failed) failed = std::move(read);
    return picture;
  };
  PixelBuffer pixels;
  const Result<WarpOutcome> warped = warper_->Warp(level, target, kViewResampling, tileAt, pixels);
  if (failed) {
    r.Status = LoadStatus::Failed;
    r.Failure = failed->Failure;
    r.RetryMs = failed->RetryMs;
    return r;
  }
  if (!warped) {
    r.Status = LoadStatus::Failed;
    r.Failure = warped.error();
    return r;
  }
  // No pixel came from any source tile: the result is Clear, or Corrupt if a read was corrupt.
  if (!warped->Any) {
    if (corrupt) r.Status = LoadStatus::Corrupt;
    return r;
  }
  r.Status = LoadStatus::Picture;
  r.Image = WarpedImage(pixels, warped->Full);
  return r;
}

}  // namespace quorvane
