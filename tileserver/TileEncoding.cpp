/*
 * Encodes a pixel buffer to JPEG or PNG bytes. The pixels are copied into an in-memory GDAL
 * dataset, and the format driver writes a file into GDAL's memory file system. That file's buffer
 * is then copied out and the file unlinked. Any failure along the way gives an empty string.
 */
#include "TileEncoding.h"

#include "warp/GdalSupport.h"

#include <atomic>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <memory>

namespace quorvane {

namespace tileserver {

std::string EncodeTile(const Pixels& p, int width, int height, bool png, bool alpha, int quality) {
  InitGdal();
  GdalErrorTrap quiet;
  // JPEG has no alpha, so alpha is dropped unless PNG is asked for.
  alpha = alpha && png;
  static std::atomic<long long> next{0};
  // The atomic counter gives each call its own memory file name, so encodes running on different
  // threads never write to one file.
  const std::string name = "/vsimem/tileserver_tile_" + std::to_string(next++) + (png ? ".png" : ".jpg");
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  std::unique_ptr<GDALDataset> src(mem->Create("", width, height, alpha ? 4 : 3, GDT_Byte, nullptr));
  if (!src) return {};
  int bands[3] = {1, 2, 3};
  // Writes the interleaved RGB pixels into bands 1 to 3: pixel spacing 3 bytes, line spacing
  // RgbStride, band spacing 1.
  if (src->RasterIO(GF_Write, 0, 0, width, height, p.Rgb, width, height, GDT_Byte, 3, bands, 3,
                    GSpacing(p.RgbStride), 1, nullptr) != CE_None)
    return {};
  if (alpha) {
    GDALRasterBand* band = src->GetRasterBand(4);
    if (band->RasterIO(GF_Write, 0, 0, width, height, p.Alpha, width, height, GDT_Byte, 1,
                       GSpacing(p.AlphaStride), nullptr) != CE_None)
      return {};
    band->SetColorInterpretation(GCI_AlphaBand);
  }
  CPLStringList options;
  if (!png) options.SetNameValue("QUALITY", std::to_string(quality).c_str());
  // No side files (.aux.xml) in the memory file system.
  ThreadGdalOption noPam("GDAL_PAM_ENABLED", "NO");
  GDALDataset* out = GetGDALDriverManager()
                         ->GetDriverByName(png ? "PNG" : "JPEG")
                         ->CreateCopy(name.c_str(), src.get(), FALSE, options.List(), nullptr, nullptr);
  std::string bytes;
  if (out) {
    // Closing flushes the driver's output, so the memory file is complete before its buffer is
    // read.
    GDALClose(out);
    vsi_l_offset size = 0;
    // FALSE leaves the buffer owned by the memory file. The bytes are copied here, and VSIUnlink
    // below frees the file whether or not CreateCopy succeeded.
    const GByte* data = VSIGetMemFileBuffer(name.c_str(), &size, FALSE);
    if (data) bytes.assign(reinterpret_cast<const char*>(data), size_t(size));
  }
  VSIUnlink(name.c_str());
  return bytes;
}

}  // namespace tileserver

}  // namespace quorvane
