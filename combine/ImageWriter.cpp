#include "combine/GdalSupport.h"
#include "combine/Georef.h"
#include "combine/TileStrip.h"
#include "combine/Writers.h"

#include <cpl_string.h>
#include <cstring>
#include <optional>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <vector>

namespace quorvane {

namespace {

// The combined picture as a GDAL dataset that decodes one row of tiles when a reader asks
// for it (channel 3 is alpha), so a driver that only copies (JPEG, PNG) writes it in constant memory. Blocks
// are whole rows of tiles; the last row decoded is kept.
class MosaicDataset : public GDALDataset {
public:
  // alphaBand: a fourth band of alpha; mask: alpha as GDAL's mask; neither: colours only.
  MosaicDataset(const WriteJob& job, bool alphaBand, bool mask);
  ~MosaicDataset() override;

  CPLErr GetGeoTransform(double* transform) override {
    std::copy(std::begin(frame_.Transform), std::end(frame_.Transform), transform);
    return CE_None;
  }
  const OGRSpatialReference* GetSpatialRef() const override { return &srs_; }

  // The tile row that is block row blockRow (0 = the northernmost), decoded.
  Pixels Row(int blockRow);
  GDALRasterBand* Mask() { return mask_; }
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
  GDALRasterBand* mask_ = nullptr;
};

// One channel of the RGBA rows: 0..2 colour, 3 alpha (as a band, or as the mask when
// asMask).
class MosaicBand : public GDALRasterBand {
public:
  MosaicBand(MosaicDataset* ds, int band, int channel, bool asMask)
      : channel_(channel), asMask_(asMask) {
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
    return asMask_ ? GCI_Undefined : kinds[channel_];
  }
  GDALRasterBand* GetMaskBand() override {
    auto* ds = static_cast<MosaicDataset*>(poDS);
    return !asMask_ && ds->Mask() ? ds->Mask() : GDALRasterBand::GetMaskBand();
  }
  int GetMaskFlags() override {
    auto* ds = static_cast<MosaicDataset*>(poDS);
    return !asMask_ && ds->Mask() ? GMF_PER_DATASET : GDALRasterBand::GetMaskFlags();
  }

private:
  int channel_;
  bool asMask_;
};

MosaicDataset::MosaicDataset(const WriteJob& job, bool alphaBand, bool mask)
    : job_(job),
      frame_(FrameOf(job.Range, job.Project.Zoom(), job.Side)),
      tiles_(job.Project, job.BlankBytes, job.Side) {
  nRasterXSize = int(frame_.Width);
  nRasterYSize = int(frame_.Height);
  srs_.importFromEPSG(3857);
  const int colours = 3;
  for (int c = 0; c < colours; ++c) SetBand(c + 1, new MosaicBand(this, c + 1, c, false));
  if (alphaBand) SetBand(4, new MosaicBand(this, 4, 3, false));
  else if (mask) mask_ = new MosaicBand(this, 1, 3, true);
  row_.Resize(int(frame_.Width), job.Side);
  counted_.assign(size_t(job.Range.Rows()), false);
}

MosaicDataset::~MosaicDataset() { delete mask_; }

Pixels MosaicDataset::Row(int blockRow) {
  if (blockRow != cachedRow_) {
    const int y = int(job_.Range.MaxY - blockRow);
    // A driver may read the picture more than once (JPEG: the colours, then the mask);
    // a row's tiles are counted the first time only.
    const bool first = !counted_[size_t(blockRow)];
    tiles_.Decode(y, job_.Range.MinX, job_.Range.MaxX, row_.View(), first);
    counted_[size_t(blockRow)] = true;
    cachedRow_ = blockRow;
  }
  return row_.View();
}

}  // namespace

// JPEG and PNG drivers only copy a finished dataset; the mosaic above is that dataset. With
// places that have no picture (blank, missing or unreadable tiles), PNG gets an alpha band
// and JPEG GDAL's mask appended to the file; without such places neither is written. PNG
// holds everything in the file itself: GDAL writes no .aux.xml (the world file and .prj
// place it) and no .msk beside it.
WriteOutcome WritePicture(const WriteJob& job, const std::string& path, const char* format) {
  InitGdal();
  WriteOutcome out;
  GdalErrorTrap trap;
  // Each file's header is looked at, so that a tile that will not decode (another size, no
  // picture, a pipe) is known as a hole before the first line is written.
  const TileCensus census =
      CountTiles(job.Project, job.Range, job.BlankBytes, &job.Progress.CancelFlag(), job.Side);
  if (job.Progress.Cancelled()) {
    out.Status = WriteStatus::Cancelled;
    return out;
  }
  if (census.Stored == 0) {
    out.Status = WriteStatus::NoImages;
    return out;
  }
  const bool holes = census.Blank + census.Missing + census.Unreadable() > 0;
  const bool png = std::strcmp(format, "PNG") == 0;
  MosaicDataset mosaic(job, png && holes, !png);
  // The place is in the world file and .prj; GDAL would repeat it in an .aux.xml.
  std::optional<ThreadGdalOption> noPam;
  if (png) noPam.emplace("GDAL_PAM_ENABLED", "NO");
  CPLStringList options;
  if (png) options.SetNameValue("ZLEVEL", "6");
  else {
    options.SetNameValue("QUALITY", std::to_string(job.Quality).c_str());
    options.SetNameValue("INTERNAL_MASK", holes ? "YES" : "NO");
  }
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format);
  WorkProgress::Span span{&job.Progress, 0.0, 1.0};
  GDALDataset* written =
      driver ? driver->CreateCopy(path.c_str(), &mosaic, FALSE, options.List(),
                                  &WorkProgress::GdalCallback, &span)
             : nullptr;
  if (written) GDALClose(written);
  out.Unreadable = mosaic.Unreadable();
  if (job.Progress.Cancelled()) {
    out.Status = WriteStatus::Cancelled;
  } else if (!written || trap.Failed()) {
    out.Status = WriteStatus::Failed;
    out.Error = trap.Message(format);
  }
  return out;
}

}  // namespace quorvane
