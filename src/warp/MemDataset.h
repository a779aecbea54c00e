#pragma once
#include "warp/Pixels.h"
#include "warp/Resampling.h"

#include <gdal_priv.h>
#include <gdalwarper.h>
#include <memory>

namespace quorvane {

// A dataset of GDAL's MEM driver over a picture of ours: bands 1-3 the interleaved colours,
// band 4 the alpha plane. Nothing is copied; the picture must outlive the dataset.
std::unique_ptr<GDALDataset> MemDatasetOver(const Pixels& p, int width, int height);

// GDAL's kernel of a resampling.
GDALResampleAlg GdalKernel(Resampling r);

}  // namespace quorvane
