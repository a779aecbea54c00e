#pragma once
#include "platform/Result.h"

#include <string>

namespace quorvane {

// What PROJ knows of a coordinate reference system that matters to a tile grid.
struct CrsInfo {
  std::string Code;          // the short name PROJ reads back: "EPSG:4326", "OGC:CRS84"; WKT as given
  std::string Name;          // PROJ's name of it: "WGS 84 / UTM zone 51N"
  bool NorthFirst = false;   // its first axis points north (latitude or northing first)
  bool Geographic = false;   // degrees
  double MetresPerUnit = 1;  // for scale denominators; a degree counts kMetresPerDegree
};

// The short name of the many ways services write a system: "urn:ogc:def:crs:EPSG::3857",
// "urn:ogc:def:crs:EPSG:6.18.3:3857", "http://www.opengis.net/def/crs/EPSG/0/3857" and
// "EPSG:900913" all give "EPSG:3857"; "CRS:84" and the OGC CRS84 names give "OGC:CRS84".
// Other text (WKT, a PROJ string) comes back as it is.
std::string CrsCode(const std::string& crs);

// The system, or why PROJ cannot use it, for the user. Safe from any thread.
Result<CrsInfo> LookUpCrs(const std::string& crs);

}  // namespace quorvane
