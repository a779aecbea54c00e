#include "warp/PictureDecode.h"

#include "warp/GdalSupport.h"

#include <atomic>
#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <cstring>
#include <gdal_priv.h>

namespace quorvane {

namespace {

// Each thread decodes through its own in-memory file name.
std::string MemName() {
  static std::atomic<int> next{0};
  thread_local const std::string name = "/vsimem/decode_tile_" + std::to_string(next++);
  return name;
}

// A dataset over bytes in memory, opened by the JPEG or PNG driver only and without
// looking for side files, which would cost a file system probe per tile.
class MemPicture {
public:
  explicit MemPicture(const std::string& bytes) : name_(MemName()) {
    InitGdal();
    VSIFCloseL(VSIFileFromMemBuffer(name_.c_str(),
                                    reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                    vsi_l_offset(bytes.size()), FALSE));
    static const char* const drivers[] = {"JPEG", "PNG", nullptr};
    static const char* const noSiblings[] = {nullptr};
    ds_ = GDALDataset::FromHandle(GDALOpenEx(name_.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                             drivers, nullptr, noSiblings));
  }
  ~MemPicture() {
    if (ds_) GDALClose(ds_);
    VSIUnlink(name_.c_str());
  }
  GDALDataset* get() const { return ds_; }

private:
  // No .aux.xml is looked for or written for a tile.
  ThreadGdalOption noPam_{"GDAL_PAM_ENABLED", "NO"};
  std::string name_;
  GDALDataset* ds_ = nullptr;
};

// The sizes come from the picture's header (opening decodes nothing), so a picture of any
// other size than the project's tiles (60000 pixels a side, say) is refused before a pixel
// of it is decoded.
bool Decode(GDALDataset* ds, int width, int height, const Pixels& dst) {
  if (!ds || ds->GetRasterXSize() != width || ds->GetRasterYSize() != height) return false;
  const int bands = ds->GetRasterCount();
  if (bands < 1 || bands > 4) return false;
  for (int b = 1; b <= bands; ++b)
    if (ds->GetRasterBand(b)->GetRasterDataType() != GDT_Byte) return false;
  const GSpacing line = GSpacing(dst.RgbStride), alphaLine = GSpacing(dst.AlphaStride);
  const auto read = [&](int band, uint8_t* to, GSpacing pixel, GSpacing stride) {
    return ds->GetRasterBand(band)->RasterIO(GF_Read, 0, 0, width, height, to, width, height,
                                             GDT_Byte, pixel, stride, nullptr) == CE_None;
  };
  if (bands >= 3) {
    // Three bands at once, 3 bytes a pixel: the JPEG driver's fast path.
    int map[3] = {1, 2, 3};
    if (ds->RasterIO(GF_Read, 0, 0, width, height, dst.Rgb, width, height, GDT_Byte, 3, map, 3, line,
                     1, nullptr) != CE_None)
      return false;
    if (bands == 4) return read(4, dst.Alpha, 1, alphaLine);
    for (int y = 0; y < height; ++y) std::memset(dst.Alpha + y * dst.AlphaStride, 255, size_t(width));
    return true;
  }
  GDALColorTable* palette = bands == 1 ? ds->GetRasterBand(1)->GetColorTable() : nullptr;
  // Grey (with alpha) or a palette: the first band into the red place, then spread.
  if (!read(1, dst.Rgb, 3, line)) return false;
  if (bands == 2 && !read(2, dst.Alpha, 1, alphaLine)) return false;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = dst.Rgb + y * dst.RgbStride;
    uint8_t* a = dst.Alpha + y * dst.AlphaStride;
    for (int x = 0; x < width; ++x, p += 3) {
      if (palette) {
        GDALColorEntry c{0, 0, 0, 0};
        palette->GetColorEntryAsRGB(p[0], &c);
        p[0] = uint8_t(c.c1), p[1] = uint8_t(c.c2), p[2] = uint8_t(c.c3), a[x] = uint8_t(c.c4);
      } else {
        p[1] = p[2] = p[0];
        if (bands == 1) a[x] = 255;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<PictureSize> PictureSizeOf(const std::string& bytes) {
  GdalErrorTrap quiet;
  MemPicture pic(bytes);
  GDALDataset* ds = pic.get();
  if (!ds || ds->GetRasterXSize() <= 0 || ds->GetRasterYSize() <= 0) return std::nullopt;
  return PictureSize{ds->GetRasterXSize(), ds->GetRasterYSize()};
}

bool DecodePicture(const std::string& bytes, int width, int height, const Pixels& dst) {
  GdalErrorTrap quiet;
  MemPicture pic(bytes);
  if (!Decode(pic.get(), width, height, dst) || quiet.Failed()) {
    FillTransparent(dst, width, height);
    return false;
  }
  return true;
}

}  // namespace quorvane
