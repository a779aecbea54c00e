#include "warp/GdalSupport.h"
#include "combine/Georef.h"
#include "warp/Pixels.h"
#include "combine/TileStrip.h"
#include "combine/Writers.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <memory>
#include <ogr_spatialref.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

int WorkProgress::GdalCallback(double complete, const char*, void* data) {
  const auto* span = static_cast<const Span*>(data);
  span->progress->Report(span->from + (span->to - span->from) * complete);
  return span->progress->Cancelled() ? FALSE : TRUE;
}

namespace {

// Overview factors 2, 4, 8, ... until the whole picture fits one tile.
std::vector<int> OverviewLevels(long long width, long long height, int side) {
  std::vector<int> levels;
  for (long long f = 1; (width + f - 1) / f > side || (height + f - 1) / f > side; f *= 2)
    levels.push_back(int(f * 2));
  return levels;
}

struct Closer {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};

// Writes pixels to a level: the colours to the three bands, alpha to the mask.
bool WritePixels(GDALRasterBand* const* bands, int x, int y, int w, int h, const Pixels& p) {
  GDALDataset* ds = bands[0]->GetDataset();
  int map[3] = {1, 2, 3};
  return ds &&
         ds->RasterIO(GF_Write, x, y, w, h, p.Rgb, w, h, GDT_Byte, 3, map, 3,
                      GSpacing(p.RgbStride), 1, nullptr) == CE_None &&
         bands[0]->GetMaskBand()->RasterIO(GF_Write, x, y, w, h, p.Alpha, w, h, GDT_Byte, 1,
                                           GSpacing(p.AlphaStride), nullptr) == CE_None;
}

// The overview levels, made from the strips of the full picture as they are written: each
// level keeps one row of its own blocks, halves what arrives from the level above into it
// and writes the row when it is complete, handing it on to the level below. Nothing is
// read back and decoded again, and memory is one row of tiles per level (together about
// one row of the full picture).
class Pyramid {
public:
  Pyramid(GDALDataset* ds, int levels, int side) : side_(side) {
    for (int k = 0; k < levels; ++k) {
      Level l;
      for (int b = 0; b < 3; ++b) l.bands[b] = ds->GetRasterBand(b + 1)->GetOverview(k);
      l.width = l.bands[0] ? l.bands[0]->GetXSize() : 0;
      l.height = l.bands[0] ? l.bands[0]->GetYSize() : 0;
      l.row.Resize(l.width, side);
      levels_.push_back(std::move(l));
    }
  }
  bool Ready() const {
    for (const Level& l : levels_)
      if (!l.bands[0] || !l.bands[1] || !l.bands[2]) return false;
    return true;
  }

  // A piece of the level above level k (k = 0: the full picture) at x, y (y a multiple of
  // the tile side), w x h pixels; last says it ends a row of that level.
  bool Add(size_t k, int x, int y, int w, int h, const Pixels& p, bool last) {
    if (k >= levels_.size()) return true;
    Level& l = levels_[k];
    const int rowTop = (y / 2) % side_;
    const Pixels row = l.row.View();
    HalvePixels(p, w, h, row.At(x / 2, rowTop));
    const int rows = rowTop + (h + 1) / 2;
    const int top = y / 2 - rowTop;
    if (!last || (rows < side_ && top + rows < l.height)) return true;
    // The row of this level is complete: write it, then hand it on a strip at a time.
    if (!WritePixels(l.bands, 0, top, l.width, rows, row)) return false;
    for (int x0 = 0; x0 < l.width; x0 += kPiece) {
      const int pw = std::min(kPiece, l.width - x0);
      if (!Add(k + 1, x0, top, pw, rows, row.At(x0, 0), x0 + pw == l.width)) return false;
    }
    return true;
  }

private:
  static constexpr int kPiece = 16384;
  struct Level {
    GDALRasterBand* bands[3] = {nullptr, nullptr, nullptr};
    int width = 0, height = 0;
    PixelBuffer row;
  };
  int side_;
  std::vector<Level> levels_;
};

}  // namespace

// Tiled JPEG-in-TIFF with the tile size as block size and a per-dataset mask for what has no
// picture, written one row of tiles at a time in strips that cover whole blocks, so each
// block is compressed once and leaves memory at the flush after its strip. The internal
// overviews are made from the same strips on the way (see Pyramid).
Result<WriteOutcome> WriteGeoTiff(const WriteJob& job, const std::string& path) {
  InitGdal();
  WriteOutcome out;
  GdalErrorTrap trap;
  const auto fail = [&](const std::string& fallback) { return Problem{trap.Message(fallback)}; };
  const Frame frame = job.PictureFrame();
  const std::string quality = std::to_string(job.Quality);
  ThreadGdalOption internalMask("GDAL_TIFF_INTERNAL_MASK", "YES");
  ThreadGdalOption ovrCompress("COMPRESS_OVERVIEW", "JPEG");
  ThreadGdalOption ovrPhotometric("PHOTOMETRIC_OVERVIEW", "YCBCR");
  ThreadGdalOption ovrInterleave("INTERLEAVE_OVERVIEW", "PIXEL");
  ThreadGdalOption ovrQuality("JPEG_QUALITY_OVERVIEW", quality);
  ThreadGdalOption ovrBlock("GDAL_TIFF_OVR_BLOCKSIZE", std::to_string(job.Side));

  CPLStringList options;
  options.SetNameValue("TILED", "YES");
  options.SetNameValue("BLOCKXSIZE", std::to_string(job.Side).c_str());
  options.SetNameValue("BLOCKYSIZE", std::to_string(job.Side).c_str());
  options.SetNameValue("COMPRESS", "JPEG");
  options.SetNameValue("PHOTOMETRIC", "YCBCR");
  options.SetNameValue("JPEG_QUALITY", quality.c_str());
  options.SetNameValue("BIGTIFF", "IF_SAFER");
  options.SetNameValue("NUM_THREADS", "ALL_CPUS");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  std::unique_ptr<GDALDataset, Closer> ds(
      driver ? driver->Create(path.c_str(), int(frame.Width), int(frame.Height), 3, GDT_Byte,
                              options.List())
             : nullptr);
  if (!ds) return fail("GTiff");
  OGRSpatialReference srs;
  if (!GridSpatialRef(job.Project.Grid, srs)) return fail("GeoTIFF");
  double transform[6];
  std::copy(std::begin(frame.Transform), std::end(frame.Transform), transform);
  if (ds->SetGeoTransform(transform) != CE_None || ds->SetSpatialRef(&srs) != CE_None ||
      ds->CreateMaskBand(GMF_PER_DATASET) != CE_None)
    return fail("GeoTIFF");
  // Whose the pictures are, where a reader of the file looks for it.
  if (const std::string owner = SourceAttribution(job.Project); !owner.empty())
    ds->SetMetadataItem("TIFFTAG_COPYRIGHT", owner.c_str());
  // The levels are created empty here and filled by the pyramid.
  const std::vector<int> levels = OverviewLevels(frame.Width, frame.Height, job.Side);
  if (!levels.empty() &&
      GDALBuildOverviews(ds.get(), "NONE", int(levels.size()), const_cast<int*>(levels.data()),
                         0, nullptr, nullptr, nullptr) != CE_None)
    return fail("overviews");
  Pyramid pyramid(ds.get(), int(levels.size()), job.Side);
  if (!pyramid.Ready()) return fail("overviews");
  GDALRasterBand* full[3] = {ds->GetRasterBand(1), ds->GetRasterBand(2), ds->GetRasterBand(3)};

  const int side = job.Side;
  const long long columns = job.Range.Columns(), rows = job.Range.Rows();
  const int perStrip = TilesPerStrip(side, columns);
  PixelBuffer strip(perStrip * side, side);
  TileStrip tiles(job.Project, job.BlankBytes, side);
  const double total = double(columns) * double(rows);
  long long done = 0;
  for (long long r = 0; r < rows; ++r) {
    const int y = int(job.Range.MaxY - r);  // north first: the picture's top
    for (long long c0 = 0; c0 < columns; c0 += perStrip) {
      if (job.Progress.Cancelled()) {
        out.Status = WriteStatus::Cancelled;
        return out;
      }
      const int n = int(std::min<long long>(perStrip, columns - c0));
      const int x0 = int(job.Range.MinX + c0);
      const int w = n * side;
      // A narrower last strip is a window on the same buffer, rows as wide as the buffer.
      const Pixels pixels = strip.View();
      tiles.Decode(y, x0, x0 + n - 1, pixels);
      if (!WritePixels(full, int(c0 * side), int(r * side), w, side, pixels) ||
          !pyramid.Add(0, int(c0 * side), int(r * side), w, side, pixels, c0 + n == columns))
        return fail("GeoTIFF");
      ds->FlushCache(false);
      if (trap.Failed()) return fail("GeoTIFF");
      done += n;
      job.Progress.Report(double(done) / total);
    }
  }
  out.Unreadable = tiles.Unreadable();
  ds.reset();  // the last blocks and the directories are written here
  if (trap.Failed()) return fail("GeoTIFF");
  if (tiles.Count(TileState::Stored) == 0) out.Status = WriteStatus::NoImages;
  return out;
}

// The GeoTIFF above (one pass over the tiles, overviews made on the way) into a scratch file,
// then GDAL's COG driver lays it out as a cloud-optimized file, with those overviews and the
// mask. The COG driver alone would decode the tiles three times (for the mask's overviews,
// the picture's, then the picture) from a mosaic it cannot read in tile order.
Result<WriteOutcome> WriteCog(const WriteJob& job, const std::string& path) {
  InitGdal();
  struct Scratch {
    std::string path;
    ~Scratch() { unlink(path.c_str()); }
  } scratch{path + ".scratch"};
  const WorkProgress first([&](double f) { job.Progress.Report(0.6 * f); },
                           job.Progress.CancelFlag());
  const WriteJob picture{job.Project, job.Range, job.Side, job.BlankBytes,
                         job.Quality, job.MinZoom, first};
  Result<WriteOutcome> out = WriteGeoTiff(picture, scratch.path);
  if (!out || out->Status != WriteStatus::Written) return out;
  if (job.Progress.Cancelled()) {
    out->Status = WriteStatus::Cancelled;
    return out;
  }
  GdalErrorTrap trap;
  // Its blocks decoded on every core too, not on this thread alone.
  const char* const openOptions[] = {"NUM_THREADS=ALL_CPUS", nullptr};
  GDALDataset* source = GDALDataset::Open(scratch.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                          nullptr, openOptions);
  if (!source) return Problem{trap.Message("COG")};
  CPLStringList options;
  options.SetNameValue("COMPRESS", "JPEG");
  options.SetNameValue("QUALITY", std::to_string(job.Quality).c_str());
  options.SetNameValue("OVERVIEWS", "FORCE_USE_EXISTING");
  options.SetNameValue("BIGTIFF", "IF_SAFER");
  options.SetNameValue("NUM_THREADS", "ALL_CPUS");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("COG");
  WorkProgress::Span span{&job.Progress, 0.6, 1.0};
  GDALDataset* written =
      driver ? driver->CreateCopy(path.c_str(), source, FALSE, options.List(),
                                  &WorkProgress::GdalCallback, &span)
             : nullptr;
  if (written) GDALClose(written);
  GDALClose(source);
  if (job.Progress.Cancelled()) out->Status = WriteStatus::Cancelled;
  else if (!written || trap.Failed()) return Problem{trap.Message("COG")};
  return out;
}

}  // namespace quorvane
