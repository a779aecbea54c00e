// The WMTS document and routes of a served project in any grid, read as a client reads them,
// and the Web Mercator routes a project of another grid has not.
#include "GridProjects.h"
#include "HttpGet.h"
#include "WmtsDocument.h"

#include "platform/PlainText.h"
#include "project/ProjectShape.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>

using namespace quorvane;

namespace {

// One tile matrix as the document lists it. The corner stays as raw text until Numbers splits it,
// and the numbers stay 0 when an element is absent.
struct Matrix {
  std::string id, corner;
  double scale = 0;
  long long tileWidth = 0, tileHeight = 0, width = 0, height = 0;
};

// What a client takes from the document.
struct Capabilities {
  // Strings stay empty when the document lacks the element, and a later element of the same name
  // overwrites an earlier one.
  std::string crs, setId, linkedSet, format, wellKnown, resourceTemplate, limitMatrix, title, abstract;
  std::string wgs84Lower, wgs84Upper;
  // -1 means no TileMatrixLimits value was read.
  long long minRow = -1, maxRow = -1, minCol = -1, maxCol = -1;
  std::vector<Matrix> matrices;
  int layers = 0;
};

// Walks the XML keeping a stack of open element local names, so a prefixed name such as
// ows:Identifier matches as "Identifier". A child is told apart by its parent and, where names
// repeat, by its grandparent two places down the stack.
Capabilities Read(const std::string& xml) {
  Capabilities c;
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  std::vector<std::string> path;
  // readElementText consumes the element's end tag, so the loop below never sees that end tag for
  // an element read this way.
  auto text = [&] { return r.readElementText().toStdString(); };
  while (!r.atEnd()) {
    r.readNext();
    if (r.isEndElement()) {
      // Pops only for end tags the loop itself reaches, such as those of containers and of
      // ResourceURL, whose text is never read.
      path.pop_back();
      continue;
    }
    if (!r.isStartElement()) continue;
    const std::string name = r.name().toString().toStdString();
    // Taken before the push, so it is the enclosing element's name.
    const std::string parent = path.empty() ? "" : path.back();
    path.push_back(name);
    const auto leaf = [&](std::string& into) {
      into = text();
      // Pops by hand because the consumed end tag never reaches the isEndElement branch; without
      // this the stack would drift and every later parent test would fail.
      path.pop_back();
    };
    // Counts Layer elements at any depth.
    if (name == "Layer") ++c.layers;
    // A TileMatrix inside TileMatrixLimits is a text leaf naming a level, so only one directly
    // under a TileMatrixSet starts a new Matrix.
    if (name == "TileMatrix" && parent == "TileMatrixSet") c.matrices.emplace_back();
    // The path here is [..., TileMatrixSet, TileMatrix, name]. Every child of such a matrix is
    // read as a leaf, including ones not stored.
    if (parent == "TileMatrix" && path.size() >= 3 && path[path.size() - 3] == "TileMatrixSet") {
      Matrix& m = c.matrices.back();
      std::string v;
      leaf(v);
      if (name == "Identifier") m.id = v;
      // std::stod and std::stoll throw on text with no leading number, which fails the test as an
      // uncaught exception.
      if (name == "ScaleDenominator") m.scale = std::stod(v);
      if (name == "TopLeftCorner") m.corner = v;
      if (name == "TileWidth") m.tileWidth = std::stoll(v);
      if (name == "TileHeight") m.tileHeight = std::stoll(v);
      if (name == "MatrixWidth") m.width = std::stoll(v);
      if (name == "MatrixHeight") m.height = std::stoll(v);
    } else if (parent == "TileMatrixSet" && path.size() >= 3 && path[path.size() - 3] == "Contents") {
      if (name == "Identifier") leaf(c.setId);
      else if (name == "SupportedCRS") leaf(c.crs);
      else if (name == "WellKnownScaleSet") leaf(c.wellKnown);
    } else if (parent == "TileMatrixLimits") {
      std::string v;
      leaf(v);
      if (name == "TileMatrix") c.limitMatrix = v;
      if (name == "MinTileRow") c.minRow = std::stoll(v);
      if (name == "MaxTileRow") c.maxRow = std::stoll(v);
      if (name == "MinTileCol") c.minCol = std::stoll(v);
      if (name == "MaxTileCol") c.maxCol = std::stoll(v);
    } else if (parent == "TileMatrixSetLink" && name == "TileMatrixSet") {
      leaf(c.linkedSet);
    } else if (parent == "Layer") {
      if (name == "Format") leaf(c.format);
      else if (name == "Title") leaf(c.title);
      else if (name == "Abstract") leaf(c.abstract);
      else if (name == "ResourceURL") c.resourceTemplate = r.attributes().value("template").toString().toStdString();
    } else if (parent == "WGS84BoundingBox") {
      // Any child of the box other than LowerCorner is stored as the upper corner.
      leaf(name == "LowerCorner" ? c.wgs84Lower : c.wgs84Upper);
    }
  }
  // Malformed or truncated XML is reported here, with whatever fields were read before the error
  // still returned.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  return c;
}

// Splits whitespace-separated numbers and stops at the first token that is not one. For example,
// "-20037508.34 20037508.34" gives two values, which lets callers assert a count of 2.
std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

// A corner as the grid's system orders its axes, from the grid's own numbers.
std::vector<double> InAxisOrder(double easting, double northing, bool northFirst) {
  // For example, a left of 120 and a top of 25 with northFirst give {25, 120}.
  return northFirst ? std::vector<double>{northing, easting} : std::vector<double>{easting, northing};
}

// Only the grid is filled in, which is all WmtsSetId is given here; the other members keep their
// defaults.
tileserver::SourceExtent SourceOf(const ProjectGrid& grid) {
  tileserver::SourceExtent e;
  e.Grid = grid.Grid;
  return e;
}

// The expected CRS URN, whether the grid's CRS writes corners northing first, and the tile MIME
// type the layer should declare.
struct DocumentCase {
  ProjectGrid grid;
  const char* urn;
  bool latitudeFirst;
  const char* format;
};

TEST(WmtsServing, TheDocumentDescribesTheProjectsOwnGridInItsAxisOrder) {
  const DocumentCase cases[] = {
      {Crs84Grid(), "urn:ogc:def:crs:OGC:1.3:CRS84", false, "image/jpeg"},
      {Epsg4326Grid(), "urn:ogc:def:crs:EPSG::4326", true, "image/jpeg"},
      {UtmGrid(), "urn:ogc:def:crs:EPSG::32651", false, "image/png"},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.grid.Name);
    const ServedGridProject p(c.grid);
    HttpGetter http;
    const HttpAnswer rest = http.get(p.root() + tileserver::kWmtsCapabilitiesPath);
    ASSERT_EQ(rest.status, 200);
    EXPECT_EQ(rest.header("Content-Type"), "application/xml");
    // KVP names in any case, as OGC clients write them.
    const HttpAnswer kvp = http.get(p.root() + "/wmts?service=WMTS&Request=GetCapabilities&acceptVersions=1.0.0");
    EXPECT_EQ(kvp.status, 200);
    EXPECT_EQ(kvp.body, rest.body);
    EXPECT_EQ(http.get(p.root() + "/?SERVICE=WMTS&REQUEST=GetCapabilities").body, rest.body);

    const Capabilities doc = Read(rest.body);
    const TileMatrixSet& g = c.grid.Grid;
    EXPECT_EQ(doc.layers, 1);
    EXPECT_EQ(doc.crs, c.urn);
    // The layer's link must name the set in Contents, or a client finds no matrices for the layer.
    EXPECT_EQ(doc.linkedSet, doc.setId);
    EXPECT_EQ(doc.format, c.format);
    EXPECT_EQ(doc.wellKnown, "") << "no well-known set but Web Mercator's";
    // A degree counts as much of the equator as WMTS says.
    const double metresPerUnit = g.Geographic ? 2 * std::numbers::pi * 6378137 / 360 : 1;
    // The set's levels down to the project's: a client takes the last as the tiles' own.
    ASSERT_EQ(doc.matrices.size(), size_t(c.grid.Level + 1));
    // The grid must have more levels than the project uses, which proves the document stops at the
    // project's level instead of listing the whole grid.
    ASSERT_LT(c.grid.Level + 1, g.LevelCount());
    for (int i = 0; i <= c.grid.Level; ++i) {
      SCOPED_TRACE(i);
      const Matrix& m = doc.matrices[size_t(i)];
      const TileMatrix& want = g.Levels[size_t(i)];
      EXPECT_EQ(m.id, std::to_string(i));
      // The WMTS scale denominator is the cell size in metres over the 0.28 mm standard pixel. For
      // example, a 1 m cell gives 1/0.00028 ≈ 3571.43.
      EXPECT_NEAR(m.scale, want.CellSize * metresPerUnit / 0.00028, 1e-9 * m.scale);
      const std::vector<double> corner = Numbers(m.corner), expected = InAxisOrder(want.Left, want.Top, c.latitudeFirst);
      ASSERT_EQ(corner.size(), 2u) << m.corner;
      EXPECT_DOUBLE_EQ(corner[0], expected[0]) << m.corner;
      EXPECT_DOUBLE_EQ(corner[1], expected[1]) << m.corner;
      EXPECT_EQ(m.tileWidth, want.TileWidth);
      EXPECT_EQ(m.tileHeight, want.TileHeight);
      EXPECT_EQ(m.width, want.MatrixWidth);
      EXPECT_EQ(m.height, want.MatrixHeight);
    }
    // The limits name the project's tiles, rows from the top.
    const TileMatrix& level = g.Levels[size_t(c.grid.Level)];
    EXPECT_EQ(doc.limitMatrix, std::to_string(c.grid.Level));
    EXPECT_EQ(doc.minCol, p.range().MinX);
    EXPECT_EQ(doc.maxCol, p.range().MaxX);
    // Project ranges count Y up from the bottom while WMTS rows count down from the top. For
    // example, with a matrix height of 8 and MaxY 5, MinTileRow is 8-1-5 = 2.
    EXPECT_EQ(doc.minRow, level.MatrixHeight - 1 - p.range().MaxY);
    EXPECT_EQ(doc.maxRow, level.MatrixHeight - 1 - p.range().MinY);
    // Longitude first, around Taipei, whatever the grid.
    const std::vector<double> low = Numbers(doc.wgs84Lower), high = Numbers(doc.wgs84Upper);
    ASSERT_EQ(low.size(), 2u);
    ASSERT_EQ(high.size(), 2u);
    EXPECT_LE(low[0], 121.52);
    EXPECT_GE(high[0], 121.52);
    EXPECT_LE(low[1], 25.04);
    EXPECT_GE(high[1], 25.04);
    // A latitude near 25 could never exceed 100, so this catches a box written latitude first.
    EXPECT_GT(low[0], 100) << "longitude first";
    // The tile extension follows the declared format: png for image/png and jpg otherwise.
    EXPECT_EQ(doc.resourceTemplate, p.root() + "/wmts/1.0.0/quorvane/default/{TileMatrixSet}/{TileMatrix}/{TileRow}/"
                                               "{TileCol}." + (std::string(c.format) == "image/png" ? "png" : "jpg"));
  }
}

TEST(WmtsServing, AWebMercatorProjectsDocumentIsGoogleMapsCompatible) {
  // A default TileMatrixSet stands for Web Mercator here, at level 13 with jpg tiles.
  const ServedGridProject p({"Web Mercator", TileMatrixSet{}, 13, "jpg"});
  HttpGetter http;
  const Capabilities doc = Read(http.get(p.root() + tileserver::kWmtsCapabilitiesPath).body);
  EXPECT_EQ(doc.setId, "GoogleMapsCompatible");
  EXPECT_EQ(doc.wellKnown, "urn:ogc:def:wkss:OGC:1.0:GoogleMapsCompatible");
  EXPECT_EQ(doc.crs, "urn:ogc:def:crs:EPSG::3857");
  // The well-known set as the WMTS standard tabulates it, down to the project's level.
  ASSERT_EQ(doc.matrices.size(), 14u);
  for (size_t i = 0; i < doc.matrices.size(); ++i) {
    const Matrix& m = doc.matrices[i];
    EXPECT_EQ(m.id, std::to_string(i));
    // Each level halves the level-0 denominator. For example, level 1 expects 279541132.0143589.
    EXPECT_NEAR(m.scale, 559082264.0287178 / double(1LL << i), 1e-7 * m.scale) << i;
    const std::vector<double> corner = Numbers(m.corner);
    ASSERT_EQ(corner.size(), 2u);
    // ±π·6378137 ≈ ±20037508.34, the Web Mercator x and y at the world's edge, giving the top-left
    // corner.
    EXPECT_NEAR(corner[0], -20037508.3427892, 1e-6);
    EXPECT_NEAR(corner[1], 20037508.3427892, 1e-6);
    EXPECT_EQ(m.tileWidth, 256);
    // 2^i tiles a side. For example, level 13 has 8192 columns and rows.
    EXPECT_EQ(m.width, 1LL << i);
    EXPECT_EQ(m.height, 1LL << i);
  }
  EXPECT_EQ(doc.limitMatrix, "13");
  // 8192-1-MaxY turns the project's top tile into the first row from the top.
  EXPECT_EQ(doc.minRow, (1 << 13) - 1 - p.range().MaxY);
  EXPECT_EQ(doc.minCol, p.range().MinX);
}

// The documents are valid WMTS 1.0.0 and OWS 1.1 by the OGC's own schemas (a copy comes with
// MapProxy), read without the network.
TEST(WmtsServing, TheDocumentsAreValidByTheOgcSchemas) {
  // A fixed directory of schema files; the test fails at once if they are absent.
  const std::string schemas = "/usr/share/python3-mapproxy/test/schemas/";
  ASSERT_TRUE(FileExists(schemas + "wmts/1.0/wmtsGetCapabilities_response.xsd"));
  for (const ProjectGrid& grid : {Crs84Grid(), Epsg4326Grid(), UtmGrid(), ProjectGrid{"Web Mercator", {}, 13, "jpg"}}) {
    SCOPED_TRACE(grid.Name);
    // A title and attribution with non-ASCII text and an ampersand, so the documents are valid
    // only if that text is escaped.
    const ServedGridProject p(grid, "Grid", "© 測繪 & co");
    HttpGetter http;
    const struct {
      std::string path, schema;
    } documents[] = {
        {tileserver::kWmtsCapabilitiesPath, "wmts/1.0/wmtsGetCapabilities_response.xsd"},
        {"/wmts?SERVICE=WMTS&REQUEST=GetTile&LAYER=nowhere", "ows/1.1.0/owsExceptionReport.xsd"},
    };
    for (const auto& d : documents) {
      const HttpAnswer a = http.get(p.root() + d.path);
      ASSERT_FALSE(a.body.empty()) << d.path;
      const std::string file = p.dir.file("document.xml"), out = p.dir.file("xmllint.txt");
      WriteWholeFile(file, a.body);
      // --nonet keeps xmllint from fetching imported schemas over the network. Its output goes to
      // a file shown on failure, and a nonzero status means the document did not validate.
      const int status = std::system(("xmllint --nonet --noout --schema '" + schemas + d.schema + "' '" + file +
                                      "' >'" + out + "' 2>&1").c_str());
      EXPECT_EQ(status, 0) << d.path << "\n" << ReadWholeFile(out) << a.body;
    }
  }
}

// GetTile in both encodings: the project's stored tiles, the WMTS exceptions for what names
// no tile of the set, 404 for a tile of the set the project has not.
TEST(WmtsServing, GetTileAnswersTheStoredTilesAndRefusesWhatIsNoTile) {
  const ServedGridProject p(UtmGrid());
  const TileMatrix& m = p.grid().Grid.Levels[size_t(p.grid().Level)];
  // MinX and MaxY name the range's top-left tile, since MaxY is the northernmost row; row flips it
  // to count from the top.
  const int level = p.grid().Level, x = p.range().MinX, y = p.range().MaxY;
  const long long row = m.MatrixHeight - 1 - y;
  // The set id the UTM grid is expected to be published under.
  const std::string set = "UTM51N-512", lv = std::to_string(level), r = std::to_string(row), c = std::to_string(x);
  auto restful = [&](const std::string& layer, const std::string& style, const std::string& s, const std::string& l,
                     const std::string& rr, const std::string& cc, const std::string& ext = "png") {
    return "/wmts/1.0.0/" + layer + "/" + style + "/" + s + "/" + l + "/" + rr + "/" + cc + "." + ext;
  };
  auto kvp = [&](const std::string& extra) {
    return "/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&FORMAT=image/png" + extra;
  };
  // Every GetTile parameter except the row and column, which each request appends or leaves out.
  const std::string all = "&LAYER=quorvane&STYLE=default&TILEMATRIXSET=" + set + "&TILEMATRIX=" + lv;
  HttpGetter http;
  const std::string stored = ReadWholeFile(p.tilePath(x, y));
  // The REST path, the upper-case KVP form and the lower-case KVP form at the root must each
  // return the stored file byte for byte.
  for (const std::string& path : {restful("quorvane", "default", set, lv, r, c),
                                   kvp(all + "&TILEROW=" + r + "&TILECOL=" + c),
                                   "/?service=wmts&request=GetTile&layer=quorvane&style=default&tilematrixset=" + set +
                                       "&tilematrix=" + lv + "&tilerow=" + r + "&tilecol=" + c}) {
    const HttpAnswer a = http.get(p.root() + path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.header("Content-Type"), "image/png") << path;
    EXPECT_EQ(a.body, stored) << path;
  }
  // The tile south-east of it is the project's too: rows count from the top.
  EXPECT_EQ(http.get(p.root() + restful("quorvane", "default", set, lv, std::to_string(row + 1),
                                        std::to_string(x + 1))).body,
            ReadWholeFile(p.tilePath(x + 1, y - 1)));

  const struct {
    std::string path;
    long status;
    const char* code;  // "" for no exception report
  } refused[] = {
      {restful("other", "default", set, lv, r, c), 400, "InvalidParameterValue"},
      {restful("quorvane", "dark", set, lv, r, c), 400, "InvalidParameterValue"},
      {restful("quorvane", "default", "WorldCRS84Quad", lv, r, c), 400, "InvalidParameterValue"},
      {restful("quorvane", "default", set, std::to_string(m.MatrixWidth + 99), r, c), 400, "InvalidParameterValue"},
      {restful("quorvane", "default", set, lv, std::to_string(m.MatrixHeight), c), 400, "TileOutOfRange"},
      {restful("quorvane", "default", set, lv, r, std::to_string(m.MatrixWidth)), 400, "TileOutOfRange"},
      {restful("quorvane", "default", set, lv, r, "-1"), 400, "TileOutOfRange"},
      {restful("quorvane", "default", set, lv, "0", "0"), 404, ""},
      {restful("quorvane", "default", set, lv, r, c, "jpg"), 404, ""},
      {kvp(all + "&TILEROW=" + r), 400, "MissingParameterValue"},
      {kvp("&LAYER=quorvane&STYLE=default&TILEMATRIXSET=" + set + "&TILEROW=" + r + "&TILECOL=" + c), 400,
       "MissingParameterValue"},
      {"/wmts?REQUEST=GetTile", 400, "MissingParameterValue"},
      {"/wmts?SERVICE=WMS&REQUEST=GetCapabilities", 400, "InvalidParameterValue"},
      {"/wmts?SERVICE=WMTS&REQUEST=GetFeatureInfo", 501, "OperationNotSupported"},
      {"/wmts?SERVICE=WMTS&REQUEST=GetTile&FORMAT=image/jpeg" + all + "&TILEROW=" + r + "&TILECOL=" + c, 400,
       "InvalidParameterValue"},
  };
  for (const auto& f : refused) {
    const HttpAnswer a = http.get(p.root() + f.path);
    EXPECT_EQ(a.status, f.status) << f.path;
    // An empty code checks only the status.
    if (*f.code) {
      EXPECT_EQ(a.header("Content-Type"), "application/xml") << f.path;
      // Looks for the exact exceptionCode attribute, quotes included.
      EXPECT_NE(a.body.find(std::string("exceptionCode=\"") + f.code + "\""), std::string::npos) << a.body;
    }
  }
}

// A project of another grid whose area's tiles cannot be told (its shape file is gone) has
// no warped Web Mercator tiles: the XYZ, TMS, quadkey and key routes and TileJSON say so;
// its page names its grid and the WMTS address, as text.
TEST(WmtsServing, AnotherGridWithoutItsAreaIsServedAsWmtsOnly) {
  // Markup and an ampersand in both texts, so the page and the document must show them escaped and
  // never as tags.
  const std::string name = "<i>北投 & 士林", attribution = "<script>alert(1)</script>© 測繪 & co";
  std::string shapeLines;
  // The shape lines name a GeoJSON file that does not exist, which leaves the project without a
  // known area.
  for (const std::string& line : ProjectShapeLines("gone_area.geojson")) shapeLines += line + "\r\n";
  const ServedGridProject p(UtmGrid(), name, attribution, "", shapeLines);
  HttpGetter http;
  // TileJSON, XYZ, TMS, quadkey and both kh forms must each give a 404 whose body mentions WMTS.
  for (const char* path : {"/tiles.json", "/0/0/0.jpg", "/3/1/20.jpg", "/tms/3/1/21.jpg", "/quadkey/0.jpg",
                                  "/kh?t=t", "/kh?t=tq"}) {
    const HttpAnswer a = http.get(p.root() + path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_NE(a.body.find("WMTS"), std::string::npos) << path << ": " << a.body;
    // The CORS header is sent even on these 404 answers.
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "*") << path;
  }
  const HttpAnswer page = http.get(p.root() + "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find(tileserver::kWmtsCapabilitiesPath), std::string::npos);
  EXPECT_NE(page.body.find(GridLabel(p.grid().Grid)), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<script"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<i>"), std::string::npos) << page.body;
  // The name must appear with &lt;, &gt; and &amp; escaped.
  EXPECT_NE(page.body.find("&lt;i&gt;北投 &amp; 士林"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("© 測繪 &amp; co"), std::string::npos) << page.body;
  // The document's texts are plain text too, as a client reads them back.
  const HttpAnswer xml = http.get(p.root() + tileserver::kWmtsCapabilitiesPath);
  EXPECT_EQ(xml.body.find("<script"), std::string::npos);
  EXPECT_EQ(xml.body.find("<i>"), std::string::npos);
  const Capabilities doc = Read(xml.body);
  // Read unescapes the XML, so the text read back must equal PlainText of the original.
  EXPECT_EQ(doc.title, PlainText(name));
  EXPECT_EQ(doc.abstract, PlainText(attribution));
  EXPECT_NE(doc.abstract.find("© 測繪 & co"), std::string::npos);
  // A preflight for the document is allowed like one for any tile.
  const HttpAnswer pre = http.request("OPTIONS", p.root() + tileserver::kWmtsCapabilitiesPath,
                                      {"Origin: http://maps.example", "Access-Control-Request-Method: GET"});
  // A preflight carrying Origin and Access-Control-Request-Method must get 204.
  EXPECT_EQ(pre.status, 204);
}

// A project's level and range are checked against its own grid's levels and matrices: what
// names no tile of it stops the start with the reason, a range reaching past the matrix is
// cut to it.
TEST(WmtsServing, AProjectIsCheckedAgainstItsOwnGrid) {
  const TileMatrixSet utm = UtmGrid().Grid;
  // A copy of the UTM grid that differs only in a CRS code the test expects PROJ not to know.
  TileMatrixSet unknown = utm;
  unknown.Crs = "EPSG:999999";
  const struct {
    const char* why;
    TileMatrixSet grid;
    int level;
    TileRange range;
    const char* message;  // "" for a project that is served
  } cases[] = {
      {"a level the grid has not", utm, 6, {0, 1, 0, 1}, "層級 6 不在網格的層級 (0 到 5) 之內"},
      {"a range east of the matrix", utm, 3, {8, 9, 10, 11}, "圖塊範圍在第 3 層的網格之外"},
      {"a range north of the matrix", utm, 3, {1, 2, 72, 80}, "圖塊範圍在第 3 層的網格之外"},
      {"a system PROJ does not know", unknown, 3, {1, 2, 10, 11}, "EPSG:999999"},
      {"a range past the matrix's corner", utm, 3, {6, 12, 70, 90}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    WriteWholeFile(dir.file("P.vexa"), GridProjectFile(c.grid, c.level, c.range));
    // Failing cases run the server to its exit with port 0, expecting code 1 and the reason text
    // on stderr.
    if (*c.message) {
      const TileServerProcess::Exit e =
          TileServerProcess::runToExit({"--port", "0", "--project", dir.file("P.vexa")});
      EXPECT_EQ(e.code, 1);
      EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
      continue;
    }
    // The tile directory is made before a served project starts.
    std::filesystem::create_directories(dir.file("P"));
    TileServerProcess server({"--project", dir.file("P.vexa")});
    HttpGetter http;
    const Capabilities doc =
        Read(http.get("http://127.0.0.1:" + std::to_string(server.port()) + tileserver::kWmtsCapabilitiesPath).body);
    const TileMatrix& m = c.grid.Levels[size_t(c.level)];
    EXPECT_EQ(doc.minCol, c.range.MinX);
    // The range reaches past the matrix's east and north edges, so the limits are cut to the last
    // column and to row 0, the top row.
    EXPECT_EQ(doc.maxCol, m.MatrixWidth - 1);
    EXPECT_EQ(doc.minRow, 0) << "the matrix's top row";
    EXPECT_EQ(doc.maxRow, m.MatrixHeight - 1 - c.range.MinY);
  }
}

// Fault rules know tiles by their quadtree key: a Web Mercator project's WMTS tiles have one,
// a tile of another grid none, so no rule applies to it.
TEST(WmtsServing, FaultRulesApplyToTheWmtsTilesOfWebMercatorOnly) {
  const struct {
    ProjectGrid grid;
    long status;
  } cases[] = {
      {{"Web Mercator", TileMatrixSet{}, 13, "jpg"}, 503},
      {UtmGrid(), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid.Name);
    // The rule line "*  status=503" is expected to match every tile that has a quadtree key.
    const ServedGridProject p(c.grid, "Grid", "", "*  status=503\n");
    // The level is copied because Level may return a temporary.
    const TileMatrix m = c.grid.Grid.Level(c.grid.Level);
    const int x = p.range().MinX, y = p.range().MinY;
    // The set id comes from WmtsSetId, so the same code builds the path for both grids.
    const std::string path = "/wmts/1.0.0/quorvane/default/" + tileserver::WmtsSetId(SourceOf(c.grid)) + "/" +
                             std::to_string(c.grid.Level) + "/" + std::to_string(m.MatrixHeight - 1 - y) + "/" +
                             std::to_string(x) + "." + (std::string(c.grid.Format) == "png" ? "png" : "jpg");
    HttpGetter http;
    const HttpAnswer a = http.get(p.root() + path);
    EXPECT_EQ(a.status, c.status) << path;
    if (c.status == 200) {
      // The UTM tile has no key, so no rule applies and the stored file is served.
      EXPECT_EQ(a.body, ReadWholeFile(p.tilePath(x, y)));
    }
  }
}

}  // namespace
