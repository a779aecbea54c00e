#include "combine/OziMap.h"

#include <cmath>
#include <cstdio>

namespace quorvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Longitude(double metresX) { return metresX / kEarthRadius * 180 / kPi; }
double Latitude(double metresY) {
  return (2 * std::atan(std::exp(metresY / kEarthRadius)) - kPi / 2) * 180 / kPi;
}

// Degrees and decimal minutes with the hemisphere, as the point lines hold them.
std::string DegreesMinutes(double v, char positive, char negative, int width) {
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

}  // namespace

std::string OziMapText(const std::string& title, const std::string& picture,
                       const Frame& frame) {
  const double west = frame.Transform[0], size = frame.Transform[1], north = frame.Transform[3];
  const long long w = frame.Width, h = frame.Height;
  const auto lon = [&](double px) { return Longitude(west + px * size); };
  const auto lat = [&](double line) { return Latitude(north - line * size); };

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
  line("Map Projection,Mercator,PolyCal,No,AutoCalOnly,No,BSBUseWPX,No");
  // The corner pixels, each at the place of its outer corner: the north-west corner of the
  // first, the south-east one of the last; the image coordinates count pixel corners.
  const long long px[4] = {0, w, w, 0}, py[4] = {0, 0, h, h};
  char buf[256];
  for (int i = 0; i < 30; ++i) {
    if (i < 4) {
      std::snprintf(buf, sizeof buf, "Point%02d,xy,%6lld,%6lld,in, deg,%s,%s, grid,   ,           ,           ,N",
                    i + 1, px[i], py[i], DegreesMinutes(lat(double(py[i])), 'N', 'S', 4).c_str(),
                    DegreesMinutes(lon(double(px[i])), 'E', 'W', 4).c_str());
    } else {
      std::snprintf(buf, sizeof buf,
                    "Point%02d,xy,     ,     ,ex, deg,    ,           ,N,    ,           ,W,"
                    " grid,   ,           ,           ,N",
                    i + 1);
    }
    line(buf);
  }
  line("Projection Setup,     0.000000000,     0.000000000,     1.000000000,            0.00,"
       "            0.00,,,,,");
  line("Map Feature = MF ; Map Comment = MC     These follow if they exist");
  line("Track File = TF      These follow if they exist");
  line("Moving Map Parameters = MM?    These follow if they exist");
  line("MM0,Yes");
  line("MMPNUM,4");
  for (int i = 0; i < 4; ++i)
    line("MMPXY," + std::to_string(i + 1) + "," + std::to_string(px[i]) + "," +
         std::to_string(py[i]));
  for (int i = 0; i < 4; ++i)
    line("MMPLL," + std::to_string(i + 1) + "," + Fixed(lon(double(px[i])), 9) + "," +
         Fixed(lat(double(py[i])), 9));
  // A pixel on the ground where the map's middle latitude is.
  const double middle = lat(double(h) / 2) * kPi / 180;
  line("MM1B," + Fixed(size * std::cos(middle), 6));
  line("MOP,Map Open Position,0,0");
  line("IWH,Map Image Width/Height," + std::to_string(w) + "," + std::to_string(h));
  return t;
}

}  // namespace quorvane
