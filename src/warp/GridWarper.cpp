#include "warp/GridWarper.h"
#include "platform/Texts.h"

#include "grid/GridProjection.h"
#include "warp/GdalSupport.h"
#include "warp/GridSrs.h"
#include "warp/MemDataset.h"
#include "warp/PictureDecode.h"

#include <algorithm>
#include <cmath>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cstring>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdalwarper.h>

namespace quorvane {

namespace {

constexpr double kEarthRadius = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

// The kernel's reach in source pixels, at one source pixel per target pixel.
int KernelRadius(Resampling r) {
  switch (r) {
    case Resampling::Nearest: return 1;
    case Resampling::Bilinear: return 1;
    case Resampling::Cubic: return 2;
    case Resampling::Lanczos: return 3;
    case Resampling::Average: return 1;
  }
  return 3;
}

// GDAL's chain from pixels of the target to pixels of the source (a geotransform, the
// systems' transformation, an inverse geotransform), as its GenImgProj transformer makes
// it, but over a transformation made once per warper: making one asks PROJ's database,
// which costs more than warping a tile.
struct PixelChain {
  GDALTransformerInfo info{{'G', 'T', 'I', '2'}, "QuorvaneGridPixelChain", nullptr, nullptr,
                           nullptr, nullptr};
  void* systems = nullptr;  // GDAL's reprojection transformer, source system to target's
  double srcTransform[6], srcInverse[6], dstTransform[6], dstInverse[6];
  // A geographic source: longitudes wrapped around the mosaic's middle, as GDAL's CENTER_LONG.
  bool wrap = false;
  double centerLong = 0;
};

// About 16 tiles of 256 pixels: what a warp at the level matched to the target reads.
constexpr size_t kKeptMosaicPixels = size_t{1024} * 1024;

int ChainTransform(void* arg, int dstToSrc, int count, double* x, double* y, double* z,
                   int* ok) {
  const PixelChain& c = *static_cast<PixelChain*>(arg);
  const double* first = dstToSrc ? c.dstTransform : c.srcTransform;
  const double* last = dstToSrc ? c.srcInverse : c.dstInverse;
  for (int i = 0; i < count; ++i) {
    const double px = x[i], py = y[i];
    x[i] = first[0] + px * first[1] + py * first[2];
    y[i] = first[3] + px * first[4] + py * first[5];
  }
  // GDAL says FALSE when any point failed, with each point's own flag still right: the
  // others go on (a row half beyond a projection's reach keeps its other half).
  for (int i = 0; i < count; ++i) ok[i] = FALSE;
  GDALReprojectionTransform(c.systems, dstToSrc, count, x, y, z, ok);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (!ok[i]) continue;
    any = true;
    if (dstToSrc && c.wrap) {
      while (x[i] < c.centerLong - 180) x[i] += 360;
      while (x[i] > c.centerLong + 180) x[i] -= 360;
    }
    const double gx = x[i], gy = y[i];
    x[i] = last[0] + gx * last[1] + gy * last[2];
    y[i] = last[3] + gx * last[4] + gy * last[5];
  }
  return any ? TRUE : FALSE;
}

struct TransformerDeleter {
  void operator()(void* t) const { GDALDestroyReprojectionTransformer(t); }
};
using Reprojection = std::unique_ptr<void, TransformerDeleter>;

}  // namespace

struct GridWarper::State {
  TileMatrixSet grid;
  std::unique_ptr<GridProjection> projection;
  OGRSpatialReference gridSrs, mercator, degrees;
  // The grid's system to Web Mercator and to degrees, made on first use.
  Reprojection toMercator, toDegrees;
  // Kept between warps: its pages are reused, not faulted in anew for every tile.
  PixelBuffer mosaic;

  void* Systems(bool toDegreeBox) {
    Reprojection& slot = toDegreeBox ? toDegrees : toMercator;
    if (!slot)
      slot.reset(GDALCreateReprojectionTransformerEx(
          OGRSpatialReference::ToHandle(&gridSrs),
          OGRSpatialReference::ToHandle(toDegreeBox ? &degrees : &mercator), nullptr));
    return slot.get();
  }
};

SourcePicture DecodeSourceTile(const TileMatrixSet& grid, int level, const std::string& bytes) {
  if (!grid.HasLevel(level) || bytes.empty()) return nullptr;
  const TileMatrix m = grid.Level(level);
  auto picture = std::make_shared<PixelBuffer>(m.TileWidth, m.TileHeight);
  if (!DecodePicture(bytes, m.TileWidth, m.TileHeight, picture->View())) return nullptr;
  return picture;
}

Result<std::unique_ptr<GridWarper>> GridWarper::Make(const TileMatrixSet& grid) {
  InitGdal();
  std::unique_ptr<GridWarper> w(new GridWarper());
  w->s_ = std::make_unique<State>();
  w->s_->grid = grid;
  Result<std::unique_ptr<GridProjection>> projection = GridProjection::Make(grid.Crs);
  if (!projection) return projection.error();
  w->s_->projection = std::move(*projection);
  GdalErrorTrap quiet;
  if (!GridSpatialRef(grid, w->s_->gridSrs) || w->s_->mercator.importFromEPSG(3857) != OGRERR_NONE ||
      w->s_->degrees.importFromEPSG(4326) != OGRERR_NONE)
    return Problem{QTr("GridWarper", "GDAL 無法使用座標系統 %1").arg(QString::fromStdString(grid.Crs)).toStdString()};
  w->s_->degrees.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  w->s_->mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return w;
}

GridWarper::~GridWarper() = default;

const TileMatrixSet& GridWarper::Grid() const { return s_->grid; }

TileRange GridWarper::SourceRange(int level, const WarpTarget& t) const {
  const TileRange none{0, -1, 0, -1};
  const TileMatrixSet& grid = s_->grid;
  if (!grid.HasLevel(level) || t.Width <= 0 || t.Height <= 0) return none;
  const TileMatrix m = grid.Level(level);
  // The target's outline, 32 points a side, in the grid's system.
  constexpr int kSteps = 32;
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  const auto add = [&](double x, double y) {
    LonLatPoint place{x, y};
    if (!t.Degrees)
      place = {x / kEarthRadius * 180 / kPi,
               (2 * std::atan(std::exp(y / kEarthRadius)) - kPi / 2) * 180 / kPi};
    GridPoint p;
    if (!s_->projection->ToGrid(place, p) || !std::isfinite(p.X) || !std::isfinite(p.Y)) return;
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  };
  for (int i = 0; i <= kSteps; ++i) {
    const double f = double(i) / kSteps;
    add(t.West + (t.East - t.West) * f, t.South), add(t.West + (t.East - t.West) * f, t.North);
    add(t.West, t.South + (t.North - t.South) * f), add(t.East, t.South + (t.North - t.South) * f);
  }
  if (minX > maxX) return none;
  // The kernel reaches its radius beyond the box, in source pixels, wider where the target
  // is coarser than the level.
  const double scale = std::max({1.0, (maxX - minX) / m.CellSize / t.Width,
                                 (maxY - minY) / m.CellSize / t.Height});
  const double margin = (std::ceil(KernelRadius(Resampling::Lanczos) * scale) + 1) * m.CellSize;
  minX -= margin, maxX += margin, minY -= margin, maxY += margin;
  const TileRange level0 = grid.LevelRange(level);
  const auto clampX = [&](double v) {
    return (long long)std::clamp(std::floor(v), double(level0.MinX), double(level0.MaxX));
  };
  const auto clampY = [&](double v) {
    return (long long)std::clamp(std::floor(v), double(level0.MinY), double(level0.MaxY));
  };
  const double c0 = grid.ColumnAt(level, minX), c1 = grid.ColumnAt(level, maxX);
  const double r0 = grid.RowAt(level, minY), r1 = grid.RowAt(level, maxY);
  if (c1 < level0.MinX || c0 >= double(level0.MaxX) + 1 || r1 < level0.MinY ||
      r0 >= double(level0.MaxY) + 1)
    return none;
  return TileRange{int(clampX(c0)), int(clampX(c1)), int(clampY(r0)), int(clampY(r1))};
}

Result<WarpOutcome> GridWarper::Warp(int level, const WarpTarget& t, Resampling resampling,
                                     const SourceTileAt& tileAt, PixelBuffer& out) {
  out.Resize(t.Width, t.Height);
  WarpOutcome outcome;
  const TileRange r = SourceRange(level, t);
  if (r.Count() <= 0) return outcome;
  if (r.Count() > kMostSourceTiles)
    return Problem{QTr("GridWarper", "一張圖塊需要 %1 張來源圖塊，超過上限 %2").arg(QString::fromStdString(std::to_string(r.Count())), QString::fromStdString(std::to_string(kMostSourceTiles))).toStdString()};
  const TileMatrixSet& grid = s_->grid;
  const TileMatrix m = grid.Level(level);
  const int tw = m.TileWidth, th = m.TileHeight;
  PixelBuffer& mosaic = s_->mosaic;
  mosaic.Resize(int(r.Columns()) * tw, int(r.Rows()) * th);
  const Pixels mv = mosaic.View();
  bool anySource = false;
  for (long long y = r.MinY; y <= r.MaxY; ++y)
    for (long long x = r.MinX; x <= r.MaxX; ++x) {
      const SourcePicture pic = tileAt(x, y);
      if (!pic || pic->Width() != tw || pic->Height() != th) continue;
      anySource = true;
      // Rows of the mosaic count from its top, the grid's from the south.
      const Pixels to = mv.At((x - r.MinX) * tw, (r.MaxY - y) * th);
      const Pixels from = const_cast<PixelBuffer&>(*pic).View();
      for (int row = 0; row < th; ++row) {
        std::memcpy(to.Rgb + row * to.RgbStride, from.Rgb + row * from.RgbStride, size_t(tw) * 3);
        std::memcpy(to.Alpha + row * to.AlphaStride, from.Alpha + row * from.AlphaStride,
                    size_t(tw));
      }
    }
  if (!anySource) return outcome;

  GdalErrorTrap trap;
  std::unique_ptr<GDALDataset> src = MemDatasetOver(mv, mosaic.Width(), mosaic.Height());
  const Pixels ov = out.View();
  std::unique_ptr<GDALDataset> dst = MemDatasetOver(ov, t.Width, t.Height);
  if (!src || !dst) return Problem{trap.Message("GDAL 無法建立記憶體影像")};
  const GridBox corner = grid.TileBox(Tile{level, int(r.MinX), int(r.MaxY)});
  PixelChain chain;
  chain.systems = s_->Systems(t.Degrees);
  if (!chain.systems) return Problem{trap.Message("GDAL 無法轉換座標系統 " + grid.Crs)};
  const double srcTransform[6] = {corner.MinX, m.CellSize, 0, corner.MaxY, 0, -m.CellSize};
  const double dstTransform[6] = {t.West, (t.East - t.West) / t.Width, 0,
                                  t.North, 0, -(t.North - t.South) / t.Height};
  std::copy(srcTransform, srcTransform + 6, chain.srcTransform);
  std::copy(dstTransform, dstTransform + 6, chain.dstTransform);
  if (!GDALInvGeoTransform(chain.srcTransform, chain.srcInverse) ||
      !GDALInvGeoTransform(chain.dstTransform, chain.dstInverse))
    return Problem{Tr("GridWarper", "GDAL 重新取樣失敗")};
  if (s_->gridSrs.IsGeographic()) {
    chain.wrap = true;
    chain.centerLong = corner.MinX + m.CellSize * mosaic.Width() / 2;
  }
  // An eighth of a pixel, as gdalwarp's default.
  void* approx = GDALCreateApproxTransformer(ChainTransform, &chain, 0.125);

  GDALWarpOptions* options = GDALCreateWarpOptions();
  options->hSrcDS = src.get();
  options->hDstDS = dst.get();
  options->eResampleAlg = GdalKernel(resampling);
  options->nBandCount = 3;
  options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
  options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
  for (int b = 0; b < 3; ++b) options->panSrcBands[b] = options->panDstBands[b] = b + 1;
  options->nSrcAlphaBand = 4;
  options->nDstAlphaBand = 4;
  options->pfnTransformer = GDALApproxTransform;
  options->pTransformerArg = approx;
  // The target starts transparent; the warp covers what the sources show.
  options->papszWarpOptions = CSLSetNameValue(options->papszWarpOptions, "INIT_DEST", "0");
  CPLErr err = CE_Failure;
  {
    GDALWarpOperation op;
    if (op.Initialize(options) == CE_None) err = op.ChunkAndWarpImage(0, 0, t.Width, t.Height);
  }
  GDALDestroyApproxTransformer(approx);
  GDALDestroyWarpOptions(options);
  dst.reset();
  src.reset();
  // A mosaic far larger than a few tiles (a coarse target) is not kept for the next warp:
  // a thread of a server may do one such warp and then hold its memory for ever.
  if (size_t(mosaic.Width()) * size_t(mosaic.Height()) > kKeptMosaicPixels) mosaic = PixelBuffer();
  if (err != CE_None) return Problem{trap.Message("GDAL 重新取樣失敗")};

  // Transparent is white with alpha 0, as everywhere else.
  bool full = true, any = false;
  for (int y = 0; y < t.Height; ++y) {
    uint8_t* a = ov.Alpha + size_t(y) * ov.AlphaStride;
    uint8_t* p = ov.Rgb + size_t(y) * ov.RgbStride;
    for (int x = 0; x < t.Width; ++x) {
      if (a[x] != 255) full = false;
      if (a[x] == 0) p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = 255;
      else any = true;
    }
  }
  outcome.Any = any;
  outcome.Full = full;
  return outcome;
}

}  // namespace quorvane
