#include "warp/GdalSupport.h"
#include "combine/Georef.h"
#include "combine/JpegWriter.h"
#include "combine/TileStrip.h"
#include "combine/Writers.h"

#include <algorithm>
#include <cpl_string.h>
#include <cstring>
#include <optional>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

// The combined picture as a GDAL dataset that decodes one row of tiles when a reader asks
// for it (channel 3 is alpha), so a driver that only copies (PNG) writes it in constant
// memory. Blocks are whole rows of tiles; the last row decoded is kept.
class MosaicDataset : public GDALDataset {
public:
  // alphaBand: a fourth band of alpha; else colours only.
  MosaicDataset(const WriteJob& job, bool alphaBand);

  CPLErr GetGeoTransform(double* transform) override {
    std::copy(std::begin(frame_.Transform), std::end(frame_.Transform), transform);
    return CE_None;
  }
  const OGRSpatialReference* GetSpatialRef() const override { return &srs_; }

  // The tile row that is block row blockRow (0 = the northernmost), decoded.
  Pixels Row(int blockRow);
  int Side() const { return tiles_.Side(); }
  long long Unreadable() const { return tiles_.Unreadable(); }

private:
  const WriteJob& job_;
  Frame frame_;
  OGRSpatialReference srs_;
  TileStrip tiles_;
  PixelBuffer row_;
  int cachedRow_ = -1;
  std::vector<bool> counted_;  // by block row: its tiles are counted
};

// One channel of the RGBA rows: 0..2 colour, 3 alpha.
class MosaicBand : public GDALRasterBand {
public:
  MosaicBand(MosaicDataset* ds, int band, int channel) : channel_(channel) {
    poDS = ds;
    nBand = band;
    eDataType = GDT_Byte;
    nRasterXSize = ds->GetRasterXSize();
    nRasterYSize = ds->GetRasterYSize();
    nBlockXSize = nRasterXSize;
    nBlockYSize = ds->Side();
  }

  CPLErr IReadBlock(int, int blockY, void* image) override {
    auto* ds = static_cast<MosaicDataset*>(poDS);
    const Pixels row = ds->Row(blockY);
    auto* out = static_cast<uint8_t*>(image);
    const size_t pixels = size_t(nBlockXSize) * nBlockYSize;
    if (channel_ == 3) std::memcpy(out, row.Alpha, pixels);
    else
      for (size_t i = 0; i < pixels; ++i) out[i] = row.Rgb[i * 3 + size_t(channel_)];
    return CE_None;
  }
  GDALColorInterp GetColorInterpretation() override {
    static const GDALColorInterp kinds[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand,
                                            GCI_AlphaBand};
    return kinds[channel_];
  }

private:
  int channel_;
};

MosaicDataset::MosaicDataset(const WriteJob& job, bool alphaBand)
    : job_(job),
      frame_(job.PictureFrame()),
      tiles_(job.Project, job.BlankBytes, job.Side) {
  nRasterXSize = int(frame_.Width);
  nRasterYSize = int(frame_.Height);
  GridSpatialRef(job.Project.Grid, srs_);
  const int colours = 3;
  for (int c = 0; c < colours; ++c) SetBand(c + 1, new MosaicBand(this, c + 1, c));
  if (alphaBand) SetBand(4, new MosaicBand(this, 4, 3));
  row_.Resize(int(frame_.Width), job.Side);
  counted_.assign(size_t(job.Range.Rows()), false);
}


Pixels MosaicDataset::Row(int blockRow) {
  if (blockRow != cachedRow_) {
    const int y = int(job_.Range.MaxY - blockRow);
    // A driver may read the picture more than once; a row's tiles are counted the first
    // time only.
    const bool first = !counted_[size_t(blockRow)];
    // In strips, with a look at the stop between them: a row of a wide picture is many
    // tiles. A stopped row is left unfinished; GDAL's progress callback ends the copy.
    const long long columns = job_.Range.Columns();
    const int perStrip = TilesPerStrip(job_.Side, columns);
    for (long long c0 = 0; c0 < columns && !job_.Progress.Cancelled(); c0 += perStrip) {
      const int n = int(std::min<long long>(perStrip, columns - c0));
      const int x0 = int(job_.Range.MinX + c0);
      tiles_.Decode(y, x0, x0 + n - 1, row_.View().At(c0 * job_.Side, 0), first);
    }
    counted_[size_t(blockRow)] = true;
    cachedRow_ = blockRow;
  }
  return row_.View();
}

}  // namespace

namespace {

// JPEG through libjpeg, a row of tiles at a time: the colours as lines, the places without
// a picture (when there are any) as GDAL's mask, appended once the picture is complete.
Result<WriteOutcome> WriteJpeg(const WriteJob& job, const std::string& path, bool holes) {
  WriteOutcome out;
  const Frame frame = job.PictureFrame();
  const int side = job.Side;
  const long long columns = job.Range.Columns(), rows = job.Range.Rows();
  JpegLines jpeg;
  if (!jpeg.Open(path, int(frame.Width), int(frame.Height), job.Quality))
    return Problem{jpeg.Error()};
  struct Scratch {
    std::string path;
    ~Scratch() { unlink(path.c_str()); }
  } scratch{path + ".scratch"};
  std::optional<MaskBits> mask;
  if (holes) {
    mask.emplace(frame.Width, frame.Height);
    if (!mask->Open(scratch.path)) return Problem{mask->Error()};
  }
  TileStrip tiles(job.Project, job.BlankBytes, side);
  PixelBuffer row(int(frame.Width), side);
  const int perStrip = TilesPerStrip(side, columns);
  for (long long r = 0; r < rows; ++r) {
    const int y = int(job.Range.MaxY - r);  // north first: the picture's top
    for (long long c0 = 0; c0 < columns; c0 += perStrip) {
      if (job.Progress.Cancelled()) {
        out.Status = WriteStatus::Cancelled;
        return out;
      }
      const int n = int(std::min<long long>(perStrip, columns - c0));
      const int x0 = int(job.Range.MinX + c0);
      tiles.Decode(y, x0, x0 + n - 1, row.View().At(c0 * side, 0));
    }
    const Pixels p = row.View();
    if (!jpeg.Write(p, side)) return Problem{jpeg.Error()};
    for (int line = 0; mask && line < side; ++line)
      if (!mask->Add(p.Alpha + size_t(line) * p.AlphaStride, frame.Width))
        return Problem{mask->Error()};
    job.Progress.Report(double(r + 1) / double(rows));
  }
  out.Unreadable = tiles.Unreadable();
  if (!jpeg.Close()) return Problem{jpeg.Error()};
  if (mask && (!mask->Finish() || !mask->AppendTo(path))) return Problem{mask->Error()};
  return out;
}

}  // namespace

// PNG's driver only copies a finished dataset; the mosaic above is that dataset, with an
// alpha band where places have no picture (blank, missing or unreadable tiles). JPEG is
// written by lines (WriteJpeg), with GDAL's mask appended to the file for such places;
// without them neither alpha nor mask is written. The coordinate system goes into an
// .aux.xml afterwards (see Combine); GDAL writes none of its own here.
Result<WriteOutcome> WritePicture(const WriteJob& job, const std::string& path, const char* format) {
  InitGdal();
  WriteOutcome out;
  GdalErrorTrap trap;
  // Each file's header is looked at, so that a tile that will not decode (another size, no
  // picture, a pipe) is known as a hole before the first line is written.
  const TileTally census =
      CountTiles(job.Project, job.Range, job.BlankBytes, &job.Progress.CancelFlag(), job.Side);
  if (job.Progress.Cancelled()) {
    out.Status = WriteStatus::Cancelled;
    return out;
  }
  if (census.Stored == 0) {
    out.Status = WriteStatus::NoImages;
    return out;
  }
  // Places outside the project's shape are not in the census, and are clear too.
  const bool holes = census.Blank + census.Missing + census.Unreadable() > 0 ||
                     census.Total() < job.Range.Count();
  if (std::strcmp(format, "PNG") != 0) return WriteJpeg(job, path, holes);
  MosaicDataset mosaic(job, holes);
  ThreadGdalOption noPam("GDAL_PAM_ENABLED", "NO");
  CPLStringList options;
  options.SetNameValue("ZLEVEL", "6");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format);
  WorkProgress::Span span{&job.Progress, 0.0, 1.0};
  GDALDataset* written =
      driver ? driver->CreateCopy(path.c_str(), &mosaic, FALSE, options.List(),
                                  &WorkProgress::GdalCallback, &span)
             : nullptr;
  if (written) GDALClose(written);
  out.Unreadable = mosaic.Unreadable();
  if (job.Progress.Cancelled()) out.Status = WriteStatus::Cancelled;
  else if (!written || trap.Failed()) return Problem{trap.Message(format)};
  return out;
}

}  // namespace quorvane
