#pragma once
// Inside src/area only: opening an area file with GDAL, from the local disk alone.
#include "platform/Result.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>

#include <memory>
#include <string>

namespace quorvane {

// The bounds of an area file, stated in the manual.
inline constexpr long long kAreaFileMaxBytes = 64LL << 20;  // each file of it, a KMZ's document inflated
inline constexpr long long kAreaFileMaxFeatures = 100000;
inline constexpr long long kAreaFileMaxPoints = 2000000;

// While alive, on this thread: GDAL's and GEOS's messages are kept instead of printed, GDAL
// lists no folder to find more files to open, and its network reader fetches nothing.
class GdalScope {
public:
  GdalScope();
  ~GdalScope();
  GdalScope(const GdalScope&) = delete;
  GdalScope& operator=(const GdalScope&) = delete;
  // " (GDAL: what it said)" when it said something, for the end of our message; else "".
  std::string Said() const;
  // Whether GDAL or GEOS reported a failure (not a warning).
  bool Failed() const { return failed_; }

private:
  static void CPL_STDCALL Keep(CPLErr level, CPLErrorNum number, const char* message);
  std::string said_;
  bool failed_ = false;
  CPLConfigOptionSetter noReadDir_;
  CPLConfigOptionSetter noNetwork_;
};

// An area file opened read-only as a vector dataset, and the inflated KMZ document it reads
// from (released after the dataset).
class AreaDataset {
public:
  AreaDataset() = default;
  AreaDataset(std::unique_ptr<GDALDataset> ds, std::string memoryFile, std::unique_ptr<std::string> bytes);
  ~AreaDataset();
  AreaDataset(AreaDataset&& other) noexcept;
  AreaDataset& operator=(AreaDataset&&) = delete;
  GDALDataset& operator*() const { return *ds_; }
  GDALDataset* operator->() const { return ds_.get(); }

private:
  std::unique_ptr<GDALDataset> ds_;
  std::string memoryFile_;
  std::unique_ptr<std::string> bytes_;
};

// Opens path with GeoJSON, KML (KMZ: its document), GPX, Shapefile, GeoPackage or
// FlatGeobuf only: a plain local path (no /vsi… path, no address), every file of the dataset
// (the file, a shapefile's other files, a folder's files) a regular file of at most
// kAreaFileMaxBytes, checked before GDAL opens any of them. Refusals start with bad.
Result<AreaDataset> OpenAreaDataset(const std::string& path, const std::string& bad, const GdalScope& scope);

}  // namespace quorvane
