// GDAL as a client of the tile service serving a project: its TMS minidriver reads the
// project's tiles and gives the pixels the combiner's GeoTIFF of that project holds.
#include "CombineFixture.h"
#include "TileServerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <gdal_priv.h>

namespace {

TEST(ServedProject, GdalsTmsDriverSeesWhatTheCombinerWrote) {
  TempDir dir;
  const TestProject p = MakeProject(dir.path(), "Served.vexa", {24, 27, 17, 19}, 5);
  const std::string tif = dir.file("combined.tif");
  std::atomic<bool> cancel{false};
  const CombineResult r = Combine(Request(p, tif), nullptr, cancel);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;

  TileServerProcess server({"--project", p.Path});
  const double half = 20037508.342789244;
  WriteWholeFile(dir.file("served.xml"),
                 "<GDAL_WMS>\n"
                 "  <Service name=\"TMS\"><ServerUrl>http://127.0.0.1:" + std::to_string(server.port()) +
                     "/tms/${z}/${x}/${y}.jpg</ServerUrl></Service>\n"
                     "  <DataWindow><UpperLeftX>-" + std::to_string(half) + "</UpperLeftX><UpperLeftY>" +
                     std::to_string(half) + "</UpperLeftY><LowerRightX>" + std::to_string(half) +
                     "</LowerRightX><LowerRightY>-" + std::to_string(half) +
                     "</LowerRightY><TileLevel>5</TileLevel><TileCountX>1</TileCountX>"
                     "<TileCountY>1</TileCountY><YOrigin>bottom</YOrigin></DataWindow>\n"
                     "  <Projection>EPSG:3857</Projection><BlockSizeX>256</BlockSizeX>"
                     "<BlockSizeY>256</BlockSizeY><BandsCount>3</BandsCount>\n</GDAL_WMS>\n");
  // The project's columns and rows (rows counted from the north in pixels) at full size.
  const int x0 = p.Range.MinX * 256, y0 = ((1 << p.Zoom) - 1 - p.Range.MaxY) * 256;
  const int w = (p.Range.MaxX - p.Range.MinX + 1) * 256, h = (p.Range.MaxY - p.Range.MinY + 1) * 256;
  const std::string read = dir.file("read.tif");
  const std::string command = "gdal_translate -q -of GTiff -srcwin " + std::to_string(x0) + " " +
                              std::to_string(y0) + " " + std::to_string(w) + " " + std::to_string(h) +
                              " '" + dir.file("served.xml") + "' '" + read + "' 2>'" + dir.file("gdal.txt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(dir.file("gdal.txt"));

  GdalFile served(read), combined(tif);
  ASSERT_EQ(served.ds->GetRasterXSize(), combined.ds->GetRasterXSize());
  ASSERT_EQ(served.ds->GetRasterYSize(), combined.ds->GetRasterYSize());
  double a[6], b[6];
  ASSERT_EQ(served.ds->GetGeoTransform(a), CE_None);
  ASSERT_EQ(combined.ds->GetGeoTransform(b), CE_None);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], b[i], 1e-3) << "geotransform " << i;
  // The combiner stores JPEG again: the same pictures, within what that costs.
  EXPECT_LE(MeanAbsDifference(ReadRgb(served.ds, 0, 0, w, h), ReadRgb(combined.ds, 0, 0, w, h)), 2.0);
  // Every tile came over the TMS route.
  size_t tiles = 0;
  for (const auto& request : server.requests())
    if (request.target.rfind("/tms/5/", 0) == 0) ++tiles;
  EXPECT_EQ(tiles, size_t(w / 256 * (h / 256)));
}

}  // namespace
