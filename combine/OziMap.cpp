/*
 * Builds the text of an OziExplorer .map calibration file for a combined picture. One OziMapText
 * takes a Web Mercator frame and turns its pixel corners into degrees with spherical Mercator
 * formulas. The other first asks SystemOf whether the grid's system can be written at all (WGS 84
 * datum, and geographic, UTM or Mercator), then converts each corner through GridProjection. Both
 * hand four corners, in the order north-west, north-east, south-east, south-west, to MapText,
 * which writes the whole file with CRLF line ends. OziCanSay answers the same question beforehand,
 * so a caller can refuse early.
 */
#include "combine/OziMap.h"

#include "combine/CombineTexts.h"
#include "grid/GridProjection.h"

#include <cmath>
#include <cstdio>
#include <ogr_spatialref.h>
#include <optional>

namespace quorvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Inverse spherical Mercator on kEarthRadius: x metres to degrees directly, y through the inverse
// Gudermannian, so y = 0 gives latitude 0 and latitude stays within ±90 however large y grows.
double Longitude(double metresX) { return metresX / kEarthRadius * 180 / kPi; }
double Latitude(double metresY) {
  return (2 * std::atan(std::exp(metresY / kEarthRadius)) - kPi / 2) * 180 / kPi;
}

// Degrees and decimal minutes with the hemisphere, as the point lines hold them.
std::string DegreesMinutes(double v, char positive, char negative, int width) {
  // Example: -12.5 with 'N'/'S' gives side 'S', degrees 12 and minutes 30.000000; the sign goes
  // only into the hemisphere letter.
  const char side = v < 0 ? negative : positive;
  double a = std::fabs(v);
  int degrees = int(a);
  double minutes = (a - degrees) * 60;
  // 59.9999999 printed would read 60.000000.
  if (minutes >= 59.9999995) {
    ++degrees;
    minutes = 0;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*d,%11.6f,%c", width, degrees, minutes, side);
  return buf;
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// One corner of the picture: where it is in degrees and, on a UTM map, in the zone's metres.
struct Corner {
  double Lon = 0, Lat = 0;
  double Easting = 0, Northing = 0;
};

// What the header says of the system and how the corners are given.
struct OziSystem {
  std::string Projection;                // the "Map Projection" line's name
  std::string Setup = "     0.000000000,     0.000000000,     1.000000000,            0.00,"
                      "            0.00";  // Projection Setup: lat0, lon0, k, false E, N
  int UtmZone = 0;                       // > 0: the corners carry their grid place
  bool North = true;
};

// px/py list the corners in the same order as corners[], so entry i of the point, MMPXY and MMPLL
// lines all describe one corner; w and h are pixel counts.
std::string MapText(const std::string& title, const std::string& picture, const OziSystem& sys,
                    const Corner (&corners)[4], long long w, long long h, double metresPerPixel) {
  std::string t;
  const auto line = [&](const std::string& s) { t += s + "\r\n"; };
  line("OziExplorer Map Data File Version 2.2");
  line(title);
  line(picture);
  line("1 ,Map Code,");
  line("WGS 84,WGS 84,   0.0000,   0.0000,WGS 84");
  line("Reserved 1");
  line("Reserved 2");
  line("Magnetic Variation,,,E");
  line("Map Projection," + sys.Projection + ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No");
  // The corner pixels, each at the place of its outer corner: the north-west corner of the
  // first, the south-east one of the last; the image coordinates count pixel corners.
  const long long px[4] = {0, w, w, 0}, py[4] = {0, 0, h, h};
  char buf[256];
  // The format holds 30 point lines: the first four carry the corners, and the other 26 are
  // written empty with "ex".
  for (int i = 0; i < 30; ++i) {
    // Only a UTM system (UtmZone > 0) fills the grid columns with zone, easting, northing and
    // hemisphere; any other system leaves them blank.
    if (i < 4 && sys.UtmZone > 0) {
      std::snprintf(buf, sizeof buf, "Point%02d,xy,%6lld,%6lld,in, deg,%s,%s, grid,%4d,%12.3f,%12.3f,%c",
                    i + 1, px[i], py[i], DegreesMinutes(corners[i].Lat, 'N', 'S', 4).c_str(),
                    DegreesMinutes(corners[i].Lon, 'E', 'W', 4).c_str(), sys.UtmZone,
                    corners[i].Easting, corners[i].Northing, sys.North ? 'N' : 'S');
    } else if (i < 4) {
      std::snprintf(buf, sizeof buf, "Point%02d,xy,%6lld,%6lld,in, deg,%s,%s, grid,   ,           ,           ,N",
                    i + 1, px[i], py[i], DegreesMinutes(corners[i].Lat, 'N', 'S', 4).c_str(),
                    DegreesMinutes(corners[i].Lon, 'E', 'W', 4).c_str());
    } else {
      std::snprintf(buf, sizeof buf,
                    "Point%02d,xy,     ,     ,ex, deg,    ,           ,N,    ,           ,W,"
                    " grid,   ,           ,           ,N",
                    i + 1);
    }
    line(buf);
  }
  line("Projection Setup," + sys.Setup + ",,,,,");
  line("Map Feature = MF ; Map Comment = MC     These follow if they exist");
  line("Track File = TF      These follow if they exist");
  line("Moving Map Parameters = MM?    These follow if they exist");
  line("MM0,Yes");
  // MMPNUM must match the four MMPXY and four MMPLL lines below it; MMPLL gives longitude before
  // latitude, each with 9 decimals.
  line("MMPNUM,4");
  for (int i = 0; i < 4; ++i)
    line("MMPXY," + std::to_string(i + 1) + "," + std::to_string(px[i]) + "," +
         std::to_string(py[i]));
  for (int i = 0; i < 4; ++i)
    line("MMPLL," + std::to_string(i + 1) + "," + Fixed(corners[i].Lon, 9) + "," +
         Fixed(corners[i].Lat, 9));
  line("MM1B," + Fixed(metresPerPixel, 6));
  line("MOP,Map Open Position,0,0");
  line("IWH,Map Image Width/Height," + std::to_string(w) + "," + std::to_string(h));
  return t;
}

// The system of grid as a .map can say it, or nothing.
std::optional<OziSystem> SystemOf(const TileMatrixSet& grid) {
  // nullopt when the grid has no spatial reference, when EPSG:4326 cannot be loaded, or when the
  // grid's geographic system is not WGS 84; axis order is ignored in that comparison. The clone
  // from CloneGeogCS is owned here and deleted.
  OGRSpatialReference srs, wgs84;
  if (!GridSpatialRef(grid, srs) || wgs84.importFromEPSG(4326) != OGRERR_NONE) return std::nullopt;
  const char* const sameDatum[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                   "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  OGRSpatialReference* geographic = srs.CloneGeogCS();
  const bool onWgs84 = geographic && geographic->IsSame(&wgs84, sameDatum);
  delete geographic;
  if (!onWgs84) return std::nullopt;
  OziSystem sys;
  if (srs.IsGeographic()) {
    sys.Projection = "Latitude/Longitude";
    return sys;
  }
  // Only systems whose linear unit is exactly the metre go on, since the corners' eastings and
  // northings and the pixel size are written as metres.
  if (!srs.IsProjected() || srs.GetLinearUnits() != 1.0) return std::nullopt;
  int north = 1;
  // UTM is tested before the general Mercator case; GetUTMZone sets north to 0 for a southern
  // zone.
  if (const int zone = srs.GetUTMZone(&north); zone > 0) {
    sys.Projection = "(UTM) Universal Transverse Mercator";
    sys.UtmZone = zone;
    sys.North = north != 0;
    return sys;
  }
  const char* method = srs.GetAttrValue("PROJECTION");
  // The setup line takes the normalized parameters, with 0 for any that is absent and 1 for a
  // missing scale factor, each printed 16 wide.
  if (method && (EQUAL(method, SRS_PT_MERCATOR_1SP) || grid.Crs == "EPSG:3857")) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%16.9f,%16.9f,%16.9f,%16.2f,%16.2f",
                  srs.GetNormProjParm(SRS_PP_LATITUDE_OF_ORIGIN, 0),
                  srs.GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN, 0),
                  srs.GetNormProjParm(SRS_PP_SCALE_FACTOR, 1),
                  srs.GetNormProjParm(SRS_PP_FALSE_EASTING, 0),
                  srs.GetNormProjParm(SRS_PP_FALSE_NORTHING, 0));
    sys.Projection = "Mercator";
    sys.Setup = buf;
    return sys;
  }
  return std::nullopt;
}

}  // namespace

std::string OziMapText(const std::string& title, const std::string& picture,
                       const Frame& frame) {
  // Transform is read as a geotransform. The same size is used for both axes: y falls by size per
  // line from the north edge.
  const double west = frame.Transform[0], size = frame.Transform[1], north = frame.Transform[3];
  const long long w = frame.Width, h = frame.Height;
  const auto lon = [&](double px) { return Longitude(west + px * size); };
  const auto lat = [&](double line) { return Latitude(north - line * size); };
  OziSystem sys;
  sys.Projection = "Mercator";
  const long long px[4] = {0, w, w, 0}, py[4] = {0, 0, h, h};
  Corner corners[4];
  for (int i = 0; i < 4; ++i) corners[i] = Corner{lon(double(px[i])), lat(double(py[i]))};
  // A pixel on the ground where the map's middle latitude is.
  const double middle = lat(double(h) / 2) * kPi / 180;
  return MapText(title, picture, sys, corners, w, h, size * std::cos(middle));
}

bool OziCanSay(const TileMatrixSet& grid) {
  return grid.IsWebMercator() || SystemOf(grid).has_value();
}

Result<std::string> OziMapText(const std::string& title, const std::string& picture,
                               const Frame& frame, const TileMatrixSet& grid) {
  // Web Mercator grids take the formula path above, without GridProjection.
  if (grid.IsWebMercator()) return OziMapText(title, picture, frame);
  const std::optional<OziSystem> sys = SystemOf(grid);
  if (!sys) return Problem{texts::OziCannotSay(GridLabel(grid))};
  auto projection = GridProjection::Make(grid.Crs);
  if (!projection) return projection.error();
  const long long w = frame.Width, h = frame.Height;
  const long long px[4] = {0, w, w, 0}, py[4] = {0, 0, h, h};
  const double* t = frame.Transform;
  Corner corners[4];
  for (int i = 0; i < 4; ++i) {
    Corner& c = corners[i];
    // Corners are placed in grid units from t[1] and t[5]. If any corner fails to convert to
    // longitude and latitude, the grid is refused with the same message as an unsupported system.
    c.Easting = t[0] + double(px[i]) * t[1];
    c.Northing = t[3] + double(py[i]) * t[5];
    LonLatPoint p;
    if (!(*projection)->ToLonLat(GridPoint{c.Easting, c.Northing}, p))
      return Problem{texts::OziCannotSay(GridLabel(grid))};
    c.Lon = p.Lon;
    c.Lat = p.Lat;
  }
  // A pixel on the ground at the middle: its own size in metres, or its degrees there.
  double metres = t[1];
  if (sys->Projection == "Latitude/Longitude") {
    const double middle = (corners[0].Lat + corners[2].Lat) / 2 * kPi / 180;
    metres = t[1] * kMetresPerDegree * std::cos(middle);
  } else if (sys->Projection == "Mercator") {
    const double middle = (corners[0].Lat + corners[2].Lat) / 2 * kPi / 180;
    metres = t[1] * std::cos(middle);
  }
  return MapText(title, picture, *sys, corners, w, h, metres);
}

}  // namespace quorvane
