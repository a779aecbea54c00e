// What a service writes about itself is kept as plain text, whatever markup or control
// characters it holds.
#include "Documents.h"
#include "capabilities/ServiceDescription.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testdocs;

namespace {

// Markup as entities (the XML reader decodes them into "<img ...>"), an entity that must
// stay text once decoded, and control characters XML allows: tab, line end, DEL, NEL, LS.
const std::string kHostile =
    "&lt;img src=x onerror=alert(1)&gt;© 測試\t中心\n&amp;lt;b&amp;gt;\x7f" "X\xC2\x85" "Y\xE2\x80\xA8" "Z";
// What kHostile must become. The img tag goes entirely, and the twice-escaped "&lt;b&gt;" stays as
// literal text. Tab, line end, DEL, NEL and LS each leave one blank, so "\x7f" "X" reads " X".
const std::string kClean = "© 測試 中心 &lt;b&gt; X Y Z";

// Tags in the service and layer titles are dropped, but the text between them is kept, so
// "<script>x</script>Relief" becomes "xRelief". Only the named inner layer is listed, and it
// inherits the outer layer's attribution.
TEST(ServerText, AWmsAttributionTitleIsStoredAsPlainText) {
  const std::string doc = R"(<?xml version="1.0"?>
<WMT_MS_Capabilities version="1.1.1">
 <Service><Name>OGC:WMS</Name><Title>地形 &lt;b&gt;粗&lt;/b&gt;</Title></Service>
 <Capability>
  <Request><GetMap><Format>image/png</Format>
   <DCPType><HTTP><Get><OnlineResource xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="http://127.0.0.1:9/wms?"/></Get></HTTP></DCPType>
  </GetMap></Request>
  <Layer><Title>all</Title><SRS>EPSG:900913</SRS>
   <Attribution><Title>)" + kHostile + R"(</Title></Attribution>
   <Layer><Name>relief</Name><Title>&lt;script&gt;x&lt;/script&gt;Relief</Title></Layer>
  </Layer>
 </Capability>
</WMT_MS_Capabilities>)";
  const Result<ServiceDescription> d = ReadServiceDescription(doc, "application/xml", "http://127.0.0.1:9/caps");
  ASSERT_TRUE(d) << d.error().Message;
  ASSERT_EQ(d->Layers.size(), 1u);
  EXPECT_EQ(d->Title, "地形 粗");
  EXPECT_EQ(d->Layers[0].Title, "xRelief");
  EXPECT_EQ(d->Layers[0].Attribution.Text(), kClean);
  // With an empty choice the single layer is taken, and the cleaned attribution carries over to
  // the tile source.
  const Result<NamedTileSource> s = SourceFromDescription(*d, {}, "地形");
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(s->Attribution, kClean);
}

TEST(ServerText, AWmtsProviderNameIsStoredAsPlainText) {
  std::string doc = Wmts(Link("GoogleMapsCompatible"),
                         MatrixSet("GoogleMapsCompatible", "urn:ogc:def:crs:EPSG::3857", Matrix("L2", kScales[2])), "");
  const std::string provider = "<ows:ProviderName>測試測繪中心</ows:ProviderName>";
  // Relies on Wmts writing this ProviderName element exactly.
  doc.replace(doc.find(provider), provider.size(), "<ows:ProviderName>" + kHostile + "</ows:ProviderName>");
  const Result<ServiceDescription> d = ReadServiceDescription(doc, "application/xml", "http://127.0.0.1:9/caps");
  ASSERT_TRUE(d) << d.error().Message;
  EXPECT_EQ(d->Attribution, kClean);
  const Result<NamedTileSource> s = SourceFromDescription(*d, {}, "正射");
  ASSERT_TRUE(s) << s.error().Message;
  // The layer has no attribution of its own, so the service's provider name is used.
  EXPECT_EQ(s->Attribution, kClean) << "the provider stands for a layer that names no one";
}

// TileJSON's attribution is HTML and JSON can hold any character: NUL, U+000B, U+0085.
TEST(ServerText, ATileJsonAttributionAndNameAreStoredAsPlainText) {
  // Tags in the name and the link tag in the attribution are dropped, &copy; is decoded, and the
  // entity-written img tag disappears with its attributes. NUL, U+000B and U+0085 each become a
  // blank. The name also serves as the only layer's Id.
  const std::string json =
      R"({"tilejson":"3.0.0","name":"圖\u0000磚<i>集</i>","tiles":["http://127.0.0.1:9/{z}/{x}/{y}.png"],)"
      R"("attribution":"<a href=\"x\">&copy; 地圖</a>\u000b資料\u0085&lt;img src=x onerror=alert(1)&gt;!"})";
  const Result<ServiceDescription> d = ReadServiceDescription(json, "application/json", "http://127.0.0.1:9/tj");
  ASSERT_TRUE(d) << d.error().Message;
  ASSERT_EQ(d->Layers.size(), 1u);
  EXPECT_EQ(d->Title, "圖 磚集");
  EXPECT_EQ(d->Layers[0].Id, "圖 磚集");
  EXPECT_EQ(d->Layers[0].Attribution.Text(), "© 地圖 資料 !");
}

// An exception report fails the read. Its text is cleaned the same way, and the requested address
// follows in parentheses. The img tag is dropped and DEL between the two characters becomes a
// blank, while the NEL at the end leaves none.
TEST(ServerText, AServicesExceptionIsToldAsPlainText) {
  const std::string doc =
      "<?xml version=\"1.0\"?><ServiceExceptionReport><ServiceException>&lt;img src=x&gt;壞\x7f了\xC2\x85"
      "</ServiceException></ServiceExceptionReport>";
  const Result<ServiceDescription> d = ReadServiceDescription(doc, "application/xml", "http://127.0.0.1:9/caps");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message, "服務回報錯誤: 壞 了 (http://127.0.0.1:9/caps)");
}

}  // namespace
