/*
 * Checks how ReadServiceDescription turns a WMTS, WMS 1.1.1 or 1.3.0, or TileJSON document into a
 * ServiceDescription, and how SourceFromDescription turns that description plus a SourceChoice
 * into a NamedTileSource. The source carries an address template, format, zoom range, bounds and
 * attribution. Every test reads the document first and derives a source only from the parsed
 * description. Refusals are compared by their full message text, so changing any wording, or the
 * order in which alternatives are listed, breaks these expectations.
 */
#include "Documents.h"
#include "capabilities/ServiceDescription.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testdocs;

namespace {

// A Web Mercator set whose matrices L2 to L4 use kScales[2] to kScales[4]. The tests expect them
// to land on zoom levels 2 to 4, which gives MatrixIds "2=L2,3=L3,4=L4" with MinZoom 2 and MaxZoom
// 4.
const std::string kGood = MatrixSet("GoogleMapsCompatible", "urn:ogc:def:crs:EPSG::3857",
                                    Matrix("L2", kScales[2]) + Matrix("L3", kScales[3]) + Matrix("L4", kScales[4]));
// Declared as a CRS84 set, but its only matrix is built the same way as the Mercator ones. The
// tests therefore expect it to be refused because its top-left corner is in metres rather than
// degrees.
const std::string kDegrees = MatrixSet("WorldCRS84Quad", "urn:ogc:def:crs:OGC:1.3:CRS84", Matrix("0", kScales[0]));
// Three templates: PNG with capitalised {Style} and {TileMatrixSet}, JPEG with lower-case {style}
// and {tilematrixset}, and a FeatureInfo one. The cases expect both spellings to be filled in, and
// the FeatureInfo template never to be used as a tile address.
const std::string kRest =
    R"(<ResourceURL format="image/png" resourceType="tile" template="http://127.0.0.1:9/wmts/ortho/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png"/>
<ResourceURL format="image/jpeg" resourceType="tile" template="http://127.0.0.1:9/wmts/ortho/{style}/{tilematrixset}/{TileMatrix}/{TileRow}/{TileCol}.jpg"/>
<ResourceURL format="application/json" resourceType="FeatureInfo" template="http://127.0.0.1:9/info/{TileMatrix}/{TileRow}/{TileCol}/{J}/{I}.json"/>)";

// Reads the document as XML under a fixed capabilities address, then derives a source named 影像. A
// failure at either step is recorded through EXPECT_TRUE and an empty NamedTileSource is returned.
// The caller's field checks then fail, instead of the error result being dereferenced.
NamedTileSource Made(const std::string& document, const SourceChoice& choice) {
  const Result<ServiceDescription> d = ReadServiceDescription(document, "application/xml", "http://127.0.0.1:9/caps");
  EXPECT_TRUE(d) << d.error().Message;
  if (!d) return {};
  const Result<NamedTileSource> s = SourceFromDescription(*d, choice, "影像");
  EXPECT_TRUE(s) << s.error().Message;
  return s ? *s : NamedTileSource{};
}

// Both documents link the same two sets in the same order and differ only in their ResourceURL
// templates. So the address shape alone shows whether the RESTful or the KVP path was taken, while
// zooms, bounds and attribution must match in every case.
TEST(ServiceDescription, AWmtsLayerBecomesASourceByItsTemplateOrByKvp) {
  const std::string rest = Wmts(Link("WorldCRS84Quad") + Link("GoogleMapsCompatible"), kDegrees + kGood, kRest);
  const std::string kvp = Wmts(Link("WorldCRS84Quad") + Link("GoogleMapsCompatible"), kDegrees + kGood, "");
  const struct {
    std::string document;
    SourceChoice choice;
    const char *address, *format;
  } cases[] = {
      // Defaults: the default style, JPEG, the first set that fits (the degrees' one does not).
      {rest, {}, "http://127.0.0.1:9/wmts/ortho/default/GoogleMapsCompatible/{m}/{y}/{x}.jpg", "jpg"},
      {rest, {"ortho", "bright", "image/png", "GoogleMapsCompatible"},
       "http://127.0.0.1:9/wmts/ortho/bright/GoogleMapsCompatible/{m}/{y}/{x}.png", "png"},
      // Without ResourceURL: the KVP GetTile address, not the RESTful one.
      {kvp, {},
       "http://127.0.0.1:9/service?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&STYLE=default"
       "&FORMAT=image%2Fjpeg&TILEMATRIXSET=GoogleMapsCompatible&TILEMATRIX={m}&TILEROW={y}&TILECOL={x}",
       "jpg"},
  };
  // In each expected address, {m}, {y} and {x} stand where the template had {TileMatrix},
  // {TileRow} and {TileCol}. The style and set placeholders are filled with the chosen or default
  // values.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const NamedTileSource s = Made(c.document, c.choice);
    EXPECT_EQ(s.Name, "影像");
    EXPECT_EQ(s.Address, c.address);
    EXPECT_EQ(s.Format, c.format);
    EXPECT_EQ(s.MatrixIds, "2=L2,3=L3,4=L4");
    EXPECT_EQ(s.MinZoom, 2);
    EXPECT_EQ(s.MaxZoom, 4);
    EXPECT_EQ(s.Bounds, "121.45,24.95,121.65,25.2");
    EXPECT_EQ(s.Attribution, "測試測繪中心");
    // Every derived source must also pass NamedTileSourceProblem, which reports nullopt when it
    // finds nothing wrong.
    EXPECT_EQ(NamedTileSourceProblem(s, "Source1"), std::nullopt);
  }
}

// MatrixSetOptions gives one option per set the layer links, in link order, unusable ones included
// with their Problem text. Three links therefore give exactly three options.
TEST(ServiceDescription, TheSetsOfALayerAreListedWithWhyTheOthersCannotServe) {
  // One matrix of 512-pixel tiles at kScales[0], with its system written in the short EPSG form
  // rather than as a URN.
  const std::string big = MatrixSet("Retina", "EPSG:3857", Matrix("0", kScales[0], 512));
  // An empty content type: the WMTS document must still be recognised from its body.
  const Result<ServiceDescription> d = ReadServiceDescription(
      Wmts(Link("WorldCRS84Quad") + Link("Retina") + Link("GoogleMapsCompatible"), kDegrees + big + kGood, kRest), "",
      "http://127.0.0.1:9/caps");
  ASSERT_TRUE(d) << d.error().Message;
  ASSERT_EQ(d->Layers.size(), 1u);
  const std::vector<MatrixSetOption> options = MatrixSetOptions(*d, d->Layers[0]);
  ASSERT_EQ(options.size(), 3u);
  // The degrees' set of these documents has a Mercator corner: no place in degrees.
  EXPECT_EQ(options[0].Problem, "矩陣 0 的左上角 (-20037508.3427892 20037508.3427892) 不是經緯度");
  // 512-pixel tiles do not fit Web Mercator's grid but make a grid of their own.
  EXPECT_EQ(options[1].Problem, "");
  // Its tiles are twice Web Mercator's 256 pixels at the same scale, so the set is usable but as a
  // grid of its own. Its single level 0 gives MaxZoom 0.
  EXPECT_FALSE(options[1].Grid.IsWebMercator());
  EXPECT_EQ(options[1].Grid.Crs, "EPSG:3857");
  ASSERT_EQ(options[1].Grid.Levels.size(), 1u);
  EXPECT_EQ(options[1].Grid.Levels[0].TileWidth, 512);
  EXPECT_EQ(options[1].MaxZoom, 0);
  EXPECT_TRUE(options[2].Grid.IsWebMercator());
  EXPECT_EQ(options[2].Id, "GoogleMapsCompatible");
  EXPECT_EQ(options[2].Problem, "");
  EXPECT_EQ(options[2].MinZoom, 2);
  EXPECT_EQ(options[2].MaxZoom, 4);
  EXPECT_EQ(d->Title, "測試正射影像");
  // Styles keep document order, and the refusal messages in the choice test list them in this same
  // order.
  EXPECT_EQ(d->Layers[0].Styles.Values(), (std::vector<std::string>{"default", "bright"}));
}

// The unnamed parent layer cannot be chosen; its SRS EPSG:4326 and its LatLonBoundingBox are
// inherited by the children. relief adds EPSG:900913, an attribution and the style grey; flat has
// only EPSG:4326. The GetMap href already ends in "&", and the expected address appends SERVICE
// directly after it.
const char* kWms111 = R"(<?xml version="1.0"?>
<WMT_MS_Capabilities version="1.1.1">
 <Service><Name>OGC:WMS</Name><Title>地形</Title></Service>
 <Capability>
  <Request><GetMap><Format>image/png</Format><Format>image/jpeg</Format>
   <DCPType><HTTP><Get><OnlineResource xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="http://127.0.0.1:9/cgi-bin/mapserv?map=/m.map&amp;"/></Get></HTTP></DCPType>
  </GetMap></Request>
  <Layer><Title>all</Title><SRS>EPSG:4326</SRS>
   <LatLonBoundingBox minx="120" miny="22" maxx="122" maxy="25.5"/>
   <Layer><Name>relief</Name><Title>Relief</Title><SRS>EPSG:4326 EPSG:900913</SRS>
    <Attribution><Title>© 地形測試</Title></Attribution>
    <Style><Name>grey</Name></Style>
   </Layer>
   <Layer><Name>flat</Name><Title>Flat</Title><SRS>EPSG:4326</SRS></Layer>
  </Layer>
 </Capability>
</WMT_MS_Capabilities>)";

// The 1.3.0 form: a default namespace, CRS instead of SRS, and an EX_GeographicBoundingBox on the
// parent. relief is the only named layer and declares no system or style of its own.
const char* kWms130 = R"(<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
 <Service><Name>WMS</Name><Title>地形</Title></Service>
 <Capability>
  <Request><GetMap><Format>image/png</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="http://127.0.0.1:9/wms"/></Get></HTTP></DCPType>
  </GetMap></Request>
  <Layer><Title>all</Title><CRS>EPSG:4326</CRS><CRS>EPSG:3857</CRS>
   <EX_GeographicBoundingBox><westBoundLongitude>120.5</westBoundLongitude><eastBoundLongitude>121</eastBoundLongitude>
    <southBoundLatitude>23</southBoundLatitude><northBoundLatitude>24</northBoundLatitude></EX_GeographicBoundingBox>
   <Layer><Name>relief</Name><Title>Relief</Title></Layer>
  </Layer>
 </Capability>
</WMS_Capabilities>)";

// WMS has no tile matrices, so each tile is asked for as a 256×256 GetMap of its box through
// {bbox}. The zoom range is 0 to 19 and MatrixIds is empty in both cases.
TEST(ServiceDescription, AWmsLayerIsAskedForTilesAsMapsOfTheirBoxes) {
  const struct {
    const char* document;
    SourceChoice choice;
    const char *address, *bounds, *attribution;
  } cases[] = {
      // 1.1.1: SRS, the system as the layer inherits it, the layer's own attribution.
      {kWms111, {"relief", "", "", ""},
       "http://127.0.0.1:9/cgi-bin/mapserv?map=/m.map&SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=relief"
       "&STYLES=grey&SRS=EPSG:900913&BBOX={bbox}&WIDTH=256&HEIGHT=256&FORMAT=image%2Fjpeg",
       "120,22,122,25.5", "© 地形測試"},
      // 1.3.0: CRS, and the only named layer needs no choosing; no style is the server's own.
      {kWms130, {},
       "http://127.0.0.1:9/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=relief&STYLES=&CRS=EPSG:3857"
       "&BBOX={bbox}&WIDTH=256&HEIGHT=256&FORMAT=image%2Fpng",
       "120.5,23,121,24", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // In the 1.1.1 case JPEG is chosen although PNG is listed first, and EPSG:900913 is chosen
    // over the inherited EPSG:4326. The 1.3.0 bounds come out as west,south,east,north, for
    // example 120.5,23,121,24 from its four bound elements.
    const NamedTileSource s = Made(c.document, c.choice);
    EXPECT_EQ(s.Address, c.address);
    EXPECT_EQ(s.Bounds, c.bounds);
    EXPECT_EQ(s.Attribution, c.attribution);
    EXPECT_EQ(s.MinZoom, 0);
    EXPECT_EQ(s.MaxZoom, 19);
    EXPECT_EQ(s.MatrixIds, "");
  }
}

// The address is the first entry of tiles. With no format key, the format is taken from the
// template's extension (jpg). The attribution's markup is stripped and &copy; becomes ©. With no
// maxzoom, 19 is used.
TEST(ServiceDescription, ATileJsonGivesItsTemplateZoomsAndAttribution) {
  const struct {
    const char* json;
    const char *address, *format, *bounds, *attribution;
    int minZoom, maxZoom;
  } cases[] = {
      {R"({"tilejson":"3.0.0","name":"Quorvane","tiles":["http://127.0.0.1:8950/{z}/{x}/{y}.jpg"],
          "minzoom":0,"maxzoom":25,"bounds":[-180,-85.0511,180,85.0511],
          "attribution":"<a href=\"https://example.test/\">&copy; 地圖資料</a>"})",
       "http://127.0.0.1:8950/{z}/{x}/{y}.jpg", "jpg", "-180,-85.0511,180,85.0511", "© 地圖資料", 0, 25},
      // TMS rows count from the south; the format named by the document.
      {R"({"tilejson":"2.2.0","scheme":"tms","format":"png","tiles":["http://127.0.0.1:9/t/{z}/{x}/{y}"],"minzoom":3})",
       "http://127.0.0.1:9/t/{z}/{x}/{-y}", "png", "", "", 3, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The JSON content type makes the body be read as TileJSON. An empty SourceChoice is enough
    // because there is only one tiles list to choose from.
    const Result<ServiceDescription> d = ReadServiceDescription(c.json, "application/json", "http://127.0.0.1:9/tj");
    ASSERT_TRUE(d) << d.error().Message;
    const Result<NamedTileSource> s = SourceFromDescription(*d, {}, "tj");
    ASSERT_TRUE(s) << s.error().Message;
    EXPECT_EQ(s->Address, c.address);
    EXPECT_EQ(s->Format, c.format);
    EXPECT_EQ(s->Bounds, c.bounds);
    EXPECT_EQ(s->Attribution, c.attribution);
    EXPECT_EQ(s->MinZoom, c.minZoom);
    EXPECT_EQ(s->MaxZoom, c.maxZoom);
  }
}

// Every case fails inside ReadServiceDescription itself, before any choice is made. Each message
// names the capabilities address.
TEST(ServiceDescription, DocumentsThatGiveNoSourceAreRefusedInWords) {
  const std::string at = "http://127.0.0.1:9/caps";
  const struct {
    std::string body, type;
    const char* says;
  } cases[] = {
      {"<!DOCTYPE html><html><body>登入</body></html>", "text/html; charset=utf-8",
       "此網址回應的是網頁 (HTML), 不是服務說明文件: http://127.0.0.1:9/caps"},
      // A page sent as XML is a page all the same.
      {"\n<html><head><title>x</title></head></html>", "application/xml",
       "此網址回應的是網頁 (HTML), 不是服務說明文件: http://127.0.0.1:9/caps"},
      {"<Capabilities><Contents><Layer></Contents></Capabilities>", "application/xml",
       "服務說明文件格式錯誤: http://127.0.0.1:9/caps (第 1 行: Opening and ending tag mismatch.)"},
      {"{\"tiles\": [", "application/json",
       "服務說明文件格式錯誤: http://127.0.0.1:9/caps (JSON 格式錯誤 (第 11 個字元: unterminated array))"},
      {"{\"name\": \"x\"}", "application/json", "服務說明文件格式錯誤: http://127.0.0.1:9/caps (TileJSON 沒有 tiles 圖塊地址)"},
      {"  ", "text/plain", "此網址回應的內容是空的: http://127.0.0.1:9/caps"},
      {R"(<?xml version="1.0"?><ServiceExceptionReport version="1.3.0"><ServiceException code="LayerNotDefined">msWMSLoadGetMapParams(): WMS server error. Invalid layer(s) given.</ServiceException></ServiceExceptionReport>)",
       "text/xml",
       "服務回報錯誤: msWMSLoadGetMapParams(): WMS server error. Invalid layer(s) given. (http://127.0.0.1:9/caps)"},
      {"<rss version=\"2.0\"><channel/></rss>", "application/xml",
       "不是 WMTS, WMS 或 TileJSON 的服務說明文件 (根元素 rss): http://127.0.0.1:9/caps"},
      {R"(<WMT_MS_Capabilities version="1.0.0"><Capability/></WMT_MS_Capabilities>)", "",
       "服務說明文件格式錯誤: http://127.0.0.1:9/caps (不支援 WMS 1.0.0 版 (支援 1.1.1 與 1.3.0))"},
      {R"(<Capabilities version="1.0.0"><Contents/></Capabilities>)", "",
       "服務說明文件中沒有任何圖層: http://127.0.0.1:9/caps"},
  };
  // Notes on the cases: HTML is recognised by its body even under an XML type and after a leading
  // newline, and a whitespace-only body counts as empty. The JSON error sits at character 11
  // because "{\"tiles\": [" is 11 characters long and ends mid-array. A ServiceExceptionReport
  // yields the server's own text, WMS 1.0.0 is refused with the supported versions listed, and a
  // WMTS document with empty Contents has no layers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Result<ServiceDescription> d = ReadServiceDescription(c.body, c.type, at);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().Message, c.says);
  }
}

// Each document here reads without error; the failure must come from SourceFromDescription and the
// SourceChoice. Alternatives are listed in document order: layers ortho then roads, styles default
// then bright, and formats as ortho's templates give them, PNG first.
TEST(ServiceDescription, ChoicesThatCannotBeMadeAreRefusedInWords) {
  const std::string other = R"(<Layer><ows:Identifier>roads</ows:Identifier><Format>image/png</Format>)" +
                            Link("GoogleMapsCompatible") + "</Layer>";
  // Its only set is unusable, so the message names each rejected set with its reason.
  const std::string degreesOnly = Wmts(Link("WorldCRS84Quad"), kDegrees, kRest);
  // A second layer, roads, which offers only PNG, means an empty choice can no longer pick a
  // layer.
  const std::string two = Wmts(Link("GoogleMapsCompatible"), kGood, kRest, other);
  const struct {
    std::string document;
    SourceChoice choice;
    const char* says;
  } cases[] = {
      {degreesOnly, {},
       "圖層 ortho 沒有適用的圖塊矩陣集; WorldCRS84Quad: 矩陣 0 的左上角 (-20037508.3427892 20037508.3427892) "
       "不是經緯度"},
      {two, {}, "此服務有多個圖層, 請選擇一個 (有: ortho, roads)"},
      {two, {"streets", "", "", ""}, "此服務沒有圖層 streets (有: ortho, roads)"},
      {two, {"ortho", "dark", "", ""}, "此服務沒有樣式 dark (有: default, bright)"},
      {two, {"ortho", "", "image/webp", ""}, "此服務沒有格式 image/webp (有: image/png, image/jpeg)"},
      {two, {"ortho", "", "", "WorldCRS84Quad"}, "圖層 ortho 沒有矩陣集 WorldCRS84Quad (有: GoogleMapsCompatible)"},
      {kWms111, {"flat", "", "", "", "EPSG:3857"}, "圖層 flat 不提供座標系統 EPSG:3857 (有: EPSG:4326)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // Every document is read with an empty content type, relying on detection from the body.
    const Result<ServiceDescription> d = ReadServiceDescription(c.document, "", "http://127.0.0.1:9/caps");
    ASSERT_TRUE(d) << d.error().Message;
    // The choice's fields are, in order, layer, style, format and matrix set. The fifth field,
    // used only in the WMS case, is the coordinate system: flat inherits only EPSG:4326, so
    // EPSG:3857 is refused.
    const Result<NamedTileSource> s = SourceFromDescription(*d, c.choice, "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message, c.says);
  }
}

}  // namespace
