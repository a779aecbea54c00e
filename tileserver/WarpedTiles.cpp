/*
 * Serves Web Mercator tiles warped on request from a project's tiles in another grid. The
 * constructor finds the finest Web Mercator zoom from the tiles' resolution at their middle. It
 * then steps to coarser zooms while a sampled warp reads few enough source tiles, recording each
 * zoom's tile range. Picture checks a request against those ranges and gathers the stamps of the
 * source tiles under it, which key the answer cache. It then warps bilinearly, with a semaphore
 * bounding concurrent warps and decoded sources shared through a second cache, and encodes JPEG or
 * PNG. Each thread keeps its own warper, remade when it serves another object.
 */
#include "WarpedTiles.h"

#include "QuadKey.h"
#include "TileEncoding.h"

#include "grid/GridProjection.h"
#include "project/ProjectShape.h"
#include "warp/WarpLevels.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace quorvane {

namespace tileserver {

namespace {

// Starts at 1 so that a thread's warper owner of 0 never matches a live object.
std::atomic<long long> nextSerial{1};

// Small caches of decoded tiles: a warp's neighbours share most of their sources.
constexpr size_t kMostDecodedBytes = size_t(32) << 20;

TileRange Intersection(const TileRange& a, const TileRange& b) {
  return {std::max(a.MinX, b.MinX), std::min(a.MaxX, b.MaxX), std::max(a.MinY, b.MinY),
          std::min(a.MaxY, b.MaxY)};
}

bool Contains(const TileRange& r, long long x, long long y) {
  return x >= r.MinX && x <= r.MaxX && y >= r.MinY && y <= r.MaxY;
}

std::string Hex(size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%zx", value);
  return text;
}

// Hardware threads clamped to 2 to 4: a count of 16 gives 4, and 0, which is reported when the
// count is unknown, gives 2.
ptrdiff_t WarpsAtOnce() {
  return std::clamp<ptrdiff_t>(ptrdiff_t(std::thread::hardware_concurrency()), 2, 4);
}

}  // namespace

struct WarpedTiles::Sources {
  TileRange Range;                  // the project's tiles under the target
  std::vector<std::string> Stamps;  // row by row from Range's south-west; empty: no file
  std::string Signature;            // all of them, for the cache's key
  bool Any = false, Settled = true;

  // Row-major index from Range's south-west corner: with MinX 10, MaxX 12 and MinY 5, tile (11, 6)
  // is at 1 * 3 + 1 = 4.
  const std::string& StampOf(long long x, long long y) const {
    return Stamps[size_t((y - Range.MinY) * Range.Columns() + (x - Range.MinX))];
  }
};

WarpedTiles::WarpedTiles(GridTiles tiles, size_t cacheBytes)
    : tiles_(std::move(tiles)),
      serial_(nextSerial++),
      answers_(cacheBytes),
      pictures_(std::min(cacheBytes, kMostDecodedBytes)),
      warping_(WarpsAtOnce()) {
  const TileMatrixSet& grid = tiles_.Grid;
  if (!grid.HasLevel(tiles_.Level) || tiles_.Range.Count() <= 0)
    throw std::runtime_error("圖塊範圍在網格之外");
  const TileMatrix m = grid.Level(tiles_.Level);
  // Bigger tiles allow fewer source tiles per warp, at least 1 and at most the warper's own limit.
  mostSourceTiles_ = std::clamp<long long>(kMostSourcePixels / (m.TileWidth * m.TileHeight), 1,
                                           GridWarper::kMostSourceTiles);
  Result<std::unique_ptr<GridProjection>> projection = GridProjection::Make(grid.Crs);
  if (!projection) throw std::runtime_error(projection.error().Message);
  Result<std::unique_ptr<GridWarper>> warper = GridWarper::Make(grid);
  if (!warper) throw std::runtime_error(warper.error().Message);
  const std::optional<LonLatPoint> middle = MiddleOf(**projection, grid, tiles_.Level, tiles_.Range);
  if (!middle) throw std::runtime_error("PROJ 無法把網格 " + grid.Crs + " 的圖塊範圍換算為經緯度");
  maxZoom_ = std::min(WebMercatorZoomFor(**projection, grid, tiles_.Level, *middle), kMaxServedZoom);
  // Every zoom starts with an empty range (MaxX below MinX), so Contains rejects any tile at a
  // zoom the loop does not fill.
  webRanges_.assign(size_t(maxZoom_) + 1, TileRange{0, -1, 0, -1});
  // Coarser zooms while a warp of their tiles reads few enough source tiles: the corners
  // and the middle of the tiles' span stand for all of them.
  minZoom_ = maxZoom_;
  for (int z = maxZoom_; z >= 0; --z) {
    const TileRange r = WebMercatorRangeOf(**projection, grid, tiles_.Level, tiles_.Range, z);
    if (r.Count() <= 0) break;
    long long most = 0;
    const int midX = r.MinX + (r.MaxX - r.MinX) / 2, midY = r.MinY + (r.MaxY - r.MinY) / 2;
    for (const auto& [x, y] : {std::pair{r.MinX, r.MinY}, {r.MaxX, r.MinY}, {r.MinX, r.MaxY}, {r.MaxX, r.MaxY},
                               {midX, midY}})
      most = std::max(most, (*warper)->SourceRange(tiles_.Level, WebMercatorTileTarget(Tile{z, x, y})).Count());
    // maxZoom_ is kept however many source tiles it reads. A coarser zoom ends the descent at the
    // first one that reads too much, and an empty range ends it at any zoom.
    if (most > mostSourceTiles_ && z < maxZoom_) break;
    webRanges_[size_t(z)] = r;
    minZoom_ = z;
  }
}

WarpedTiles::~WarpedTiles() = default;

GridWarper& WarpedTiles::ThreadWarper() {
  // One warper per thread (GDAL's and PROJ's handles are not shared), remade for another
  // object of this class.
  thread_local long long owner = 0;
  thread_local std::unique_ptr<GridWarper> warper;
  // The thread_local warper is shared by every object used on the thread, and serial_ tells whose
  // it is. A thread alternating between two objects therefore remakes it on each switch.
  if (owner != serial_ || !warper) {
    Result<std::unique_ptr<GridWarper>> made = GridWarper::Make(tiles_.Grid);
    if (!made) throw std::runtime_error(made.error().Message);
    warper = std::move(*made);
    owner = serial_;
  }
  return *warper;
}

WebTile WarpedTiles::Picture(const Tile& tile) {
  // Zooms and tiles outside what the constructor found give an empty WebTile, meaning no picture.
  if (tile.Zoom < minZoom_ || tile.Zoom > maxZoom_ || !Contains(webRanges_[size_t(tile.Zoom)], tile.X, tile.Y))
    return {};
  GridWarper& warper = ThreadWarper();
  const WarpTarget target = WebMercatorTileTarget(tile);
  const TileRange needed = warper.SourceRange(tiles_.Level, target);
  // A tile far coarser than the level would read too much: no tile, before any reading.
  if (needed.Count() <= 0 || needed.Count() > mostSourceTiles_) return {};
  Sources s;
  s.Range = Intersection(needed, tiles_.Range);
  if (s.Range.Count() <= 0) return {};
  s.Stamps.resize(size_t(s.Range.Count()));
  s.Signature = std::to_string(tile.Zoom) + "/" + std::to_string(tile.X) + "/" + std::to_string(tile.Y);
  for (int y = s.Range.MinY; y <= s.Range.MaxY; ++y)
    for (int x = s.Range.MinX; x <= s.Range.MaxX; ++x) {
      // Only tiles inside the project's area that have a stored file add a stamp; the rest keep an
      // empty stamp and read as no source.
      if (!InProjectArea(tiles_.Coverage.get(), Tile{tiles_.Level, x, y})) continue;
      bool settled = true;
      std::string stamp = tiles_.Stamp(x, y, settled);
      if (stamp.empty()) continue;
      s.Any = true;
      // One stamp that is not settled marks the whole answer unsettled. Then neither the decoded
      // sources nor the encoded tile are cached.
      s.Settled = s.Settled && settled;
      s.Signature += ";" + stamp;
      s.Stamps[size_t((y - s.Range.MinY) * s.Range.Columns() + (x - s.Range.MinX))] = std::move(stamp);
    }
  if (!s.Any) return {};
  // The files under the tile name its answer: an edited tile is another key.
  const std::string key = MakeQuadKey(tile) + "#" + Hex(std::hash<std::string>{}(s.Signature));
  if (TileBytes cached = answers_.Get(key))
    return {cached, IsPngBytes(*cached) ? "image/png" : "image/jpeg"};

  const SourceTileAt tileAt = [&](long long x, long long y) -> SourcePicture {
    if (!Contains(s.Range, x, y)) return nullptr;
    const std::string& stamp = s.StampOf(x, y);
    if (stamp.empty()) return nullptr;
    bool found = false;
    // found, not the pointer, marks a hit, since a cached entry may hold no picture.
    if (SourcePicture known = pictures_.Get(stamp, found); found) return known;
    const TileBytes bytes = tiles_.Read(int(x), int(y));
    SourcePicture picture = bytes ? DecodeSourceTile(tiles_.Grid, tiles_.Level, *bytes) : nullptr;
    if (s.Settled) pictures_.Put(stamp, picture);
    return picture;
  };
  PixelBuffer out;
  const Result<WarpOutcome> outcome = [&] {
    warping_.acquire();
    // The guard releases the slot whether Warp returns or throws, so at most WarpsAtOnce warps run
    // at once.
    struct Release {
      std::counting_semaphore<64>& s;
      ~Release() { s.release(); }
    } release{warping_};
    return warper.Warp(tiles_.Level, target, Resampling::Bilinear, tileAt, out);
  }();
  if (!outcome) throw std::runtime_error(outcome.error().Message);
  if (!outcome->Any) return {};
  // Holes need alpha, so a JPEG project's tile that the warp covers only partly is written as PNG
  // with an alpha band.
  const bool png = tiles_.Png || !outcome->Full;
  auto bytes = std::make_shared<const std::string>(
      EncodeTile(out.View(), out.Width(), out.Height(), png, !outcome->Full));
  if (bytes->empty()) throw std::runtime_error("GDAL 無法寫出圖塊");
  // Only settled answers are cached; the others are warped again on the next request.
  if (s.Settled) answers_.Put(key, bytes);
  return {bytes, png ? "image/png" : "image/jpeg"};
}

}  // namespace tileserver

}  // namespace quorvane
