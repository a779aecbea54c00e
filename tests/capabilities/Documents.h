/*
 * Builds the capabilities documents these tests read, as plain strings. Matrix and SizedMatrix
 * produce TileMatrix elements, which MatrixSet wraps with an identifier and a CRS. The resulting
 * sets, together with layer links from Link or LimitedLink, are handed to Wmts, which places them
 * in a full WMTS document around one layer "ortho". WmsOf builds a one-layer WMS in either
 * version. Every function only concatenates its arguments and escapes nothing, so callers must
 * pass well-formed XML fragments and identifiers.
 */
#pragma once
// Small descriptions written for these tests, each with just what its cases need.
#include <string>
#include <vector>

namespace quorvane::testdocs {

// The scales of zooms 0 to 4 in 256-pixel tiles (0.28 mm pixels).
inline const char* kScales[] = {"559082264.0287178", "279541132.0143589", "139770566.0071794",
                                "69885283.00358972", "34942641.50179486"};

// A tile matrix in the WMTS way.
inline std::string Matrix(const std::string& id, const std::string& scale, int size = 256,
                          const std::string& corner = "-20037508.3427892 20037508.3427892") {
  // Always a one-by-one matrix of square tiles. The default corner serves every level, so callers
  // usually pass only an id and one of kScales.
  return "<TileMatrix><ows:Identifier>" + id + "</ows:Identifier><ScaleDenominator>" + scale +
         "</ScaleDenominator><TopLeftCorner>" + corner + "</TopLeftCorner><TileWidth>" + std::to_string(size) +
         "</TileWidth><TileHeight>" + std::to_string(size) + "</TileHeight><MatrixWidth>1</MatrixWidth>"
         "<MatrixHeight>1</MatrixHeight></TileMatrix>";
}

// A tile matrix of width x height tiles.
inline std::string SizedMatrix(const std::string& id, const std::string& scale, int size, const std::string& corner,
                               long long width, long long height) {
  // Like Matrix, but the matrix width and height are given as well. They are long long, so very
  // large tile counts are written into the document unchanged.
  return "<TileMatrix><ows:Identifier>" + id + "</ows:Identifier><ScaleDenominator>" + scale +
         "</ScaleDenominator><TopLeftCorner>" + corner + "</TopLeftCorner><TileWidth>" + std::to_string(size) +
         "</TileWidth><TileHeight>" + std::to_string(size) + "</TileHeight><MatrixWidth>" + std::to_string(width) +
         "</MatrixWidth><MatrixHeight>" + std::to_string(height) + "</MatrixHeight></TileMatrix>";
}

// matrices is inserted as given after the SupportedCRS, so several Matrix results can be
// concatenated into one set.
inline std::string MatrixSet(const std::string& id, const std::string& crs, const std::string& matrices) {
  return "<TileMatrixSet><ows:Identifier>" + id + "</ows:Identifier><ows:SupportedCRS>" + crs +
         "</ows:SupportedCRS>" + matrices + "</TileMatrixSet>";
}

// A WMTS document: a layer "ortho" drawn in the sets given (by link), its RESTful
// template when rest is not empty, and a KVP GetTile address.
inline std::string Wmts(const std::string& links, const std::string& sets, const std::string& rest,
                        const std::string& moreLayers = "") {
  // links and rest go inside the layer after its formats. moreLayers goes after that layer closes
  // but before sets, so every layer precedes the matrix sets in Contents. GetTile offers a RESTful
  // address under /rest/ and a KVP one under /service?. ServerTextTest finds the ProviderName
  // element by its exact text and replaces it, so that line must stay as written.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<Capabilities xmlns="http://www.opengis.net/wmts/1.0" xmlns:ows="http://www.opengis.net/ows/1.1"
  xmlns:xlink="http://www.w3.org/1999/xlink" version="1.0.0">
 <ows:ServiceIdentification><ows:Title>測試正射影像</ows:Title></ows:ServiceIdentification>
 <ows:ServiceProvider><ows:ProviderName>測試測繪中心</ows:ProviderName></ows:ServiceProvider>
 <ows:OperationsMetadata>
  <ows:Operation name="GetCapabilities"><ows:DCP><ows:HTTP><ows:Get xlink:href="http://127.0.0.1:9/caps?"/></ows:HTTP></ows:DCP></ows:Operation>
  <ows:Operation name="GetTile"><ows:DCP><ows:HTTP>
   <ows:Get xlink:href="http://127.0.0.1:9/rest/"><ows:Constraint name="GetEncoding"><ows:AllowedValues><ows:Value>RESTful</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>
   <ows:Get xlink:href="http://127.0.0.1:9/service?"><ows:Constraint name="GetEncoding"><ows:AllowedValues><ows:Value>KVP</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>
  </ows:HTTP></ows:DCP></ows:Operation>
 </ows:OperationsMetadata>
 <Contents>
  <Layer>
   <ows:Title>正射影像</ows:Title>
   <ows:WGS84BoundingBox><ows:LowerCorner>121.45 24.95</ows:LowerCorner><ows:UpperCorner>121.65 25.2</ows:UpperCorner></ows:WGS84BoundingBox>
   <ows:Identifier>ortho</ows:Identifier>
   <Style><ows:Identifier>bright</ows:Identifier></Style>
   <Style isDefault="true"><ows:Identifier>default</ows:Identifier></Style>
   <Format>image/png</Format>
   <Format>image/jpeg</Format>
)" + links + rest + R"(
  </Layer>)" + moreLayers + sets + R"(
 </Contents>
</Capabilities>
)";
}

// Names the set alone, with no TileMatrixSetLimits.
inline std::string Link(const std::string& set) {
  return "<TileMatrixSetLink><TileMatrixSet>" + set + "</TileMatrixSet></TileMatrixSetLink>";
}

// A link with the layer's tiles of one matrix: columns and rows from the top, both ends in.
inline std::string LimitedLink(const std::string& set, const std::string& matrix, int minCol, int maxCol, int minRow,
                               int maxRow) {
  // The arguments come columns first, but rows are written first. For example, LimitedLink("s",
  // "2", 1, 3, 0, 1) limits matrix 2 to columns 1 to 3 and rows 0 to 1.
  return "<TileMatrixSetLink><TileMatrixSet>" + set + "</TileMatrixSet><TileMatrixSetLimits><TileMatrixLimits>"
         "<TileMatrix>" + matrix + "</TileMatrix><MinTileRow>" + std::to_string(minRow) + "</MinTileRow><MaxTileRow>" +
         std::to_string(maxRow) + "</MaxTileRow><MinTileCol>" + std::to_string(minCol) + "</MinTileCol><MaxTileCol>" +
         std::to_string(maxCol) + "</MaxTileCol></TileMatrixLimits></TileMatrixSetLimits></TileMatrixSetLink>";
}

// A WMS 1.3.0 or 1.1.1 document of one layer "ortho" in the systems given, its bounds in
// degrees, and boxes ("<BoundingBox .../>") as written.
inline std::string WmsOf(const std::string& version, const std::vector<std::string>& systems, const std::string& boxes) {
  // Every version other than "1.3.0" gets the 1.1.1 forms: SRS elements, a LatLonBoundingBox and
  // the WMT_MS_Capabilities root.
  const bool v130 = version == "1.3.0";
  std::string crs;
  // Writes one element per system, in the order given, so an empty list leaves the layer with no
  // systems of its own.
  for (const std::string& c : systems) crs += (v130 ? "<CRS>" : "<SRS>") + c + (v130 ? "</CRS>" : "</SRS>");
  // Both forms give the same degree box: longitudes 120.9 to 121.1 and latitudes 24.7 to 24.9.
  const std::string degrees =
      v130 ? "<EX_GeographicBoundingBox><westBoundLongitude>120.9</westBoundLongitude><eastBoundLongitude>121.1"
             "</eastBoundLongitude><southBoundLatitude>24.7</southBoundLatitude><northBoundLatitude>24.9"
             "</northBoundLatitude></EX_GeographicBoundingBox>"
           : "<LatLonBoundingBox minx=\"120.9\" miny=\"24.7\" maxx=\"121.1\" maxy=\"24.9\"/>";
  const std::string root = v130 ? "WMS_Capabilities" : "WMT_MS_Capabilities";
  // boxes is inserted after the degree box exactly as written, and the version attribute repeats
  // the argument.
  return "<?xml version=\"1.0\"?><" + root + " version=\"" + version +
         "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><Service><Title>t</Title></Service><Capability>"
         "<Request><GetMap><Format>image/jpeg</Format><DCPType><HTTP><Get><OnlineResource "
         "xlink:href=\"http://127.0.0.1:9/wms?\"/></Get></HTTP></DCPType></GetMap></Request>"
         "<Layer><Name>ortho</Name><Title>o</Title>" + crs + degrees + boxes + "</Layer></Capability></" + root + ">";
}

}  // namespace quorvane::testdocs
