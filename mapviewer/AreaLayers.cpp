/*
 * Lists the layers of a vector area file that hold features, through GDAL's vector reader. A .kmz
 * is opened through GDAL's /vsizip/ virtual file system at the first .kml entry its listing gives,
 * and any other path is opened as it is.
 */
#include "AreaLayers.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <mutex>

namespace quorvane {

namespace {

// Case-insensitive test of the last four characters; a path shorter than that cannot match.
bool EndsWithKmz(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = char(std::tolower((unsigned char)c));
  return end == ".kmz";
}

// A KMZ's document is its first .kml file, as the reader of area files takes it.
std::string OpenName(const std::string& path) {
  if (!EndsWithKmz(path)) return path;
  const std::string zip = "/vsizip/" + path;
  char** names = VSIReadDirRecursive(zip.c_str());
  std::string kml;
  // The loop stops at the first .kml name found; names may be null when the archive cannot be
  // listed.
  for (char** n = names; n && *n && kml.empty(); ++n) {
    std::string lower = *n;
    for (char& c : lower) c = char(std::tolower((unsigned char)c));
    if (lower.ends_with(".kml")) kml = zip + "/" + *n;
  }
  CSLDestroy(names);
  // With no .kml inside, GDAL gets the archive path itself.
  return kml.empty() ? path : kml;
}

}  // namespace

std::vector<std::string> AreaFileLayers(const std::string& path) {
  static std::once_flag once;
  // Drivers are registered once per process, even when several threads call at the same time.
  std::call_once(once, [] { GDALAllRegister(); });
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(
      OpenName(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  std::vector<std::string> names;
  if (!ds) return names;
  // Only a count above zero counts, so a count of -1 (unknown) is skipped too.
  for (OGRLayer* l : ds->GetLayers())
    if (l->GetFeatureCount() > 0) names.push_back(l->GetName());
  return names;
}

}  // namespace quorvane
