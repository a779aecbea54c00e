/*
 * Builds GDAL MEM datasets whose bands point straight into a Pixels window, and maps resampling
 * kinds to GDAL kernels. The dataset starts with no bands. Each band is then added over existing
 * memory by its address and strides, so GDAL reads and writes the caller's buffers in place.
 */
#include "warp/MemDataset.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <string>

namespace quorvane {

std::unique_ptr<GDALDataset> MemDatasetOver(const Pixels& p, int width, int height) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  std::unique_ptr<GDALDataset> ds(mem->Create("", width, height, 0, GDT_Byte, nullptr));
  if (!ds) return nullptr;
  const auto add = [&](uint8_t* data, int pixel, size_t line) {
    char pointer[64] = {};
    CPLPrintPointer(pointer, data, sizeof pointer - 1);
    CPLStringList options;
    options.SetNameValue("DATAPOINTER", pointer);
    options.SetNameValue("PIXELOFFSET", std::to_string(pixel).c_str());
    options.SetNameValue("LINEOFFSET", std::to_string(line).c_str());
    return ds->AddBand(GDT_Byte, options.List()) == CE_None;
  };
  // The three colour bands start one byte apart in the interleaved row and step 3 bytes a pixel;
  // alpha steps 1 byte.
  for (int b = 0; b < 3; ++b)
    if (!add(p.Rgb + b, 3, p.RgbStride)) return nullptr;
  if (!add(p.Alpha, 1, p.AlphaStride)) return nullptr;
  // Band 4 is tagged as alpha so GDAL treats it as transparency, not as a fourth colour.
  ds->GetRasterBand(4)->SetColorInterpretation(GCI_AlphaBand);
  return ds;
}

GDALResampleAlg GdalKernel(Resampling r) {
  switch (r) {
    case Resampling::Nearest: return GRA_NearestNeighbour;
    case Resampling::Bilinear: return GRA_Bilinear;
    case Resampling::Cubic: return GRA_Cubic;
    case Resampling::Lanczos: return GRA_Lanczos;
    case Resampling::Average: return GRA_Average;
  }
  // Reached only for a value outside the enumeration.
  return GRA_Bilinear;
}

}  // namespace quorvane
