/*
 * Turns the many spellings of a coordinate reference system into one short name and asks PROJ,
 * once per name, for what a tile grid needs: axis order, unit and kind. CrsCode only rewrites text
 * and never calls PROJ. LookUpCrs first normalises, then looks in a process-wide cache under a
 * mutex and calls AskProj only on a miss, so a failure is cached like a success and different
 * spellings of one system share one entry.
 */
#include "grid/CrsInfo.h"
#include "platform/Texts.h"

#include "platform/Convert.h"
#include "tiles/TileMatrixSet.h"

#include <proj.h>

#include <map>
#include <mutex>

namespace quorvane {

namespace {

std::string Lower(const std::string& s) { return AsciiLower(s); }
// Folds only ASCII letters, so authority names compare the same whatever the locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Takes the code part alone; CrsCode maps these to EPSG:3857 only when the authority is EPSG, ESRI
// or OSGEO.
bool IsWebMercatorCode(const std::string& code) {
  return code == "900913" || code == "102100" || code == "102113" || code == "3785" || code == "41001";
}

// Each call makes and destroys its own PROJ context, so no context is shared between threads; done
// frees crs and the context on every return path, while cs is freed separately before it.
Result<CrsInfo> AskProj(const std::string& code) {
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  PJ* crs = proj_create(ctx, code.c_str());
  auto done = [&] {
    if (crs) proj_destroy(crs);
    proj_context_destroy(ctx);
  };
  if (!crs || !proj_is_crs(crs)) {
    done();
    return Problem{QTr("CrsInfo", "PROJ 不認得座標系統 %1").arg(QString::fromStdString(code)).toStdString()};
  }
  PJ* cs = proj_crs_get_coordinate_system(ctx, crs);
  // A system with fewer than two axes cannot place a tile, so it is refused.
  if (!cs || proj_cs_get_axis_count(ctx, cs) < 2) {
    if (cs) proj_destroy(cs);
    done();
    return Problem{QTr("CrsInfo", "座標系統 %1 不是平面或經緯度座標系統").arg(QString::fromStdString(code)).toStdString()};
  }
  CrsInfo info;
  info.Code = code;
  if (const char* name = proj_get_name(crs)) info.Name = name;
  const char* direction = nullptr;
  double factor = 1;
  // Only the first axis is read: its direction decides NorthFirst, and its unit conversion factor
  // becomes MetresPerUnit for a projected system (a system in metres gives 1).
  proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, &direction, &factor, nullptr, nullptr, nullptr);
  const std::string first = direction ? Lower(direction) : "";
  // South counts as well, since the first axis is still a northing or latitude.
  info.NorthFirst = first == "north" || first == "south";
  const PJ_TYPE type = proj_get_type(crs);
  info.Geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
                    type == PJ_TYPE_GEOGRAPHIC_CRS;
  // A degree's factor is not used; a geographic system always counts kMetresPerDegree per unit.
  info.MetresPerUnit = info.Geographic ? kMetresPerDegree : factor;
  proj_destroy(cs);
  done();
  // Only the saved type is read after freeing, so the check can follow done; any type that is
  // neither geographic nor projected, such as a compound system, is refused here.
  if (!info.Geographic && type != PJ_TYPE_PROJECTED_CRS)
    return Problem{QTr("CrsInfo", "座標系統 %1 不是平面或經緯度座標系統").arg(QString::fromStdString(code)).toStdString()};
  return info;
}

}  // namespace

std::string CrsCode(const std::string& crs) {
  // Matching is done on a lowercased copy, but the substrings are taken from crs itself.
  const std::string name = Lower(crs);
  if (name == "crs:84" || name == "ogc:crs84" || name.find("ogc:1.3:crs84") != std::string::npos ||
      name.find("/ogc/1.3/crs84") != std::string::npos || name.find("ogc::crs84") != std::string::npos)
    return "OGC:CRS84";
  // urn:ogc:def:crs:AUTH:VERSION:CODE, http://www.opengis.net/def/crs/AUTH/VERSION/CODE, AUTH:CODE
  std::string authority, code;
  // "urn:ogc:def:crs:EPSG::3857" gives rest "EPSG::3857", authority "EPSG" and code "3857"; a
  // version between the colons, empty or "6.18.3", is dropped.
  if (name.rfind("urn:ogc:def:crs:", 0) == 0) {
    const std::string rest = crs.substr(16);
    authority = rest.substr(0, rest.find(':'));
    code = rest.substr(rest.find_last_of(':') + 1);
  } else if (name.rfind("http://www.opengis.net/def/crs/", 0) == 0 ||
             name.rfind("https://www.opengis.net/def/crs/", 0) == 0) {
    // The 9 skips "/def/crs/": ".../def/crs/EPSG/0/3857" gives authority EPSG and code 3857, and
    // the version 0 is dropped.
    const std::string rest = crs.substr(crs.find("/def/crs/") + 9);
    authority = rest.substr(0, rest.find('/'));
    code = rest.substr(rest.find_last_of('/') + 1);
  } else if (const size_t colon = crs.find(':');
             colon != std::string::npos && colon > 0 && crs.find_first_of(" [(+=") == std::string::npos &&
             crs.find(':', colon + 1) == std::string::npos) {
    // This plain form is taken only with exactly one colon that is not first and none of space, [,
    // (, + or =, so WKT and PROJ strings fall through unchanged; "epsg:4326" gives "EPSG:4326".
    authority = crs.substr(0, colon);
    code = crs.substr(colon + 1);
  } else {
    return crs;
  }
  // Uppercasing makes "epsg", "Epsg" and "EPSG" read back alike, in every form above.
  authority = Upper(authority);
  if ((authority == "EPSG" || authority == "ESRI" || authority == "OSGEO") && IsWebMercatorCode(code))
    return "EPSG:3857";
  return authority + ":" + code;
}

Result<CrsInfo> LookUpCrs(const std::string& crs) {
  // The cache lives for the process. The lock is held across AskProj, so two threads asking for a
  // new code at once wait for each other rather than both asking PROJ; the caller gets its own
  // copy of the entry.
  static std::mutex lock;
  static std::map<std::string, Result<CrsInfo>> known;
  const std::string code = CrsCode(crs);
  std::lock_guard<std::mutex> hold(lock);
  auto it = known.find(code);
  if (it == known.end()) it = known.emplace(code, AskProj(code)).first;
  return it->second;
}

}  // namespace quorvane
