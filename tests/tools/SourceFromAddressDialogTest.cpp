// 從網址新增 driven as a user would, against a WMTS description served on 127.0.0.1.
#include "Documents.h"
#include "RecordingSeam.h"
#include "ScriptedPeer.h"
#include "TempDir.h"

#include "settings/TileSourceList.h"
#include "tools/SourceFromAddressDialog.h"
#include "tools/TileSourcesDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

using namespace quorvane;
using namespace quorvane::testdocs;

namespace {

// A service of one layer drawn in a set in degrees (unusable) and one in Web Mercator.
std::string Document(int port) {
  // The RESTful template covers only PNG and points back at this same peer's port, so the address
  // the dialog builds from it can be compared with service.Url.
  const std::string rest = "<ResourceURL format=\"image/png\" resourceType=\"tile\" template=\"http://127.0.0.1:" +
                           std::to_string(port) + "/wmts/ortho/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png\"/>";
  // Two sets are linked to the one layer: a CRS84 set, which the dialog must list disabled with a
  // reason, and an EPSG:3857 set with matrices "2" and "3", which gives zooms 2 to 3.
  return Wmts(Link("WorldCRS84Quad") + Link("GoogleMapsCompatible"),
              MatrixSet("WorldCRS84Quad", "urn:ogc:def:crs:OGC:1.3:CRS84", Matrix("0", kScales[0])) +
                  MatrixSet("GoogleMapsCompatible", "EPSG:3857", Matrix("2", kScales[2]) + Matrix("3", kScales[3])),
              rest);
}

// A set in UTM zone 51N beside one in Web Mercator.
std::string UtmDocument() {
  // The UTM set has a single matrix "u0" of 512-pixel tiles, so the dialog reports zoom 0 to 0 and
  // a 512-pixel grid for it; the empty last argument adds no RESTful template.
  return Wmts(Link("utm51") + Link("GoogleMapsCompatible"),
              MatrixSet("utm51", "urn:ogc:def:crs:EPSG::32651",
                        SizedMatrix("u0", "71428.57142857143", 512, "200000 2900000", 4, 5)) +
                  MatrixSet("GoogleMapsCompatible", "EPSG:3857", Matrix("2", kScales[2])),
              "");
}

// Answers every request with the description, or with a web page for /login.
class DescriptionPeer {
public:
  // Each connection is answered in a loop, so several requests on one kept-alive connection each
  // get a reply; an empty request or a failed send ends the loop.
  DescriptionPeer()
      : peer_([this](PeerConnection& conn) {
          for (;;) {
            const std::string request = conn.ReadRequest();
            if (request.empty()) return;
            // rfind at position 0 can only match at the start, so this is a prefix test on the
            // request line.
            const bool page = request.rfind("GET /login", 0) == 0;
            // The path chooses the body: /login gives HTML, /wms a WMS 1.3.0 description with
            // three systems, /utm the UTM document, and every other path, including both WMTS
            // addresses used below, the Web Mercator document.
            const std::string body = page                                ? "<html><body>login</body></html>"
                                     : request.rfind("GET /wms", 0) == 0 ? WmsOf("1.3.0", {"EPSG:3857", "EPSG:4326", "EPSG:3826"}, "")
                                     : request.rfind("GET /utm", 0) == 0 ? UtmDocument()
                                                                          : Document(peer_.port());
            // The Content-Type follows the body, so the login page goes out marked as text/html.
            if (!conn.Send(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + (page ? "text/html" : "application/xml") +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
              return;
          }
        }) {}
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(peer_.port()) + path; }

private:
  ScriptedPeer peer_;
};

// Types the address, clicks Read, waits up to 20 seconds for Reading to turn false, then processes
// events so queued updates reach the combos and labels before the caller inspects them.
void Read(SourceFromAddressDialog& d, const std::string& url) {
  d.addressEdit()->setText(QString::fromStdString(url));
  QTest::mouseClick(d.readButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Reading(); }, 20000));
  QApplication::processEvents();
}

TEST(SourceFromAddressDialog, AWmtsLayerIsPickedAndTheSetsThatCannotServeSayWhy) {
  DescriptionPeer service;
  AppSettings settings;
  // The second argument lists names already taken; this one is among them, which is why the
  // proposed name gets " 2".
  SourceFromAddressDialog d(settings, {"測試正射影像"});
  d.show();
  // Nothing has been read yet, so Add starts disabled.
  EXPECT_FALSE(d.addButton()->isEnabled());
  Read(d, service.Url("/wmts/1.0.0/WMTSCapabilities.xml"));
  ASSERT_EQ(d.layerCombo()->count(), 1);
  EXPECT_EQ(d.layerCombo()->itemText(0).toStdString(), "ortho (正射影像)");
  EXPECT_EQ(d.styleCombo()->count(), 2);
  EXPECT_EQ(d.formatCombo()->currentText().toStdString(), "image/jpeg") << "JPEG first";
  ASSERT_EQ(d.matrixSetCombo()->count(), 2);
  EXPECT_EQ(d.matrixSetCombo()->itemText(0).toStdString(),
            "WorldCRS84Quad 無法使用: 矩陣 0 的左上角 (-20037508.3427892 20037508.3427892) 不是經緯度");
  // Disabling an entry is done on the combo's QStandardItemModel items, so the test reaches
  // through the model: the unusable set stays listed at index 0 but cannot be picked.
  auto* model = qobject_cast<QStandardItemModel*>(d.matrixSetCombo()->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->isEnabled());
  EXPECT_TRUE(model->item(1)->isEnabled());
  // Index 0 is disabled, so the first selectable set, index 1, is chosen.
  EXPECT_EQ(d.matrixSetCombo()->currentIndex(), 1);
  EXPECT_EQ(d.matrixSetCombo()->itemText(1).toStdString(), "GoogleMapsCompatible (縮放 2 到 3)");
  // The service's name is taken, so the proposed one is numbered.
  EXPECT_EQ(d.nameEdit()->text().toStdString(), "測試正射影像 2");

  // JPEG has no template here: the KVP address serves it. PNG has the RESTful one.
  d.formatCombo()->setCurrentIndex(d.formatCombo()->findData("image/png"));
  // Format and style together choose the RESTful template; with PNG and "bright" the address gets
  // {Style} and {TileMatrixSet} filled in literally.
  d.styleCombo()->setCurrentIndex(d.styleCombo()->findData("bright"));
  EXPECT_TRUE(d.addButton()->isEnabled()) << d.statusLabel()->text().toStdString();
  // The status gives the chosen set's zoom range, the extent and the attribution, then a line for
  // each unusable set.
  EXPECT_NE(d.statusLabel()->text().toStdString().find("縮放 2 到 3 · 範圍 121.45,24.95,121.65,25.2 · 出處: 測試測繪中心"),
            std::string::npos)
      << d.statusLabel()->text().toStdString();
  EXPECT_NE(d.statusLabel()->text().toStdString().find(
                "\n無法使用的矩陣集 WorldCRS84Quad: 矩陣 0 的左上角 (-20037508.3427892 20037508.3427892) 不是經緯度"),
            std::string::npos)
      << d.statusLabel()->text().toStdString();
  // A name the list has is refused before anything is added.
  d.nameEdit()->setText("測試正射影像");
  // A taken name disables Add as soon as it is typed, before any click.
  EXPECT_FALSE(d.addButton()->isEnabled());
  d.nameEdit()->setText("正射 PNG");
  QTest::mouseClick(d.addButton(), Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Made().Name, "正射 PNG");
  // The tile placeholders {TileMatrix}, {TileRow} and {TileCol} become {m}, {y} and {x}.
  EXPECT_EQ(d.Made().Address, service.Url("/wmts/ortho/bright/GoogleMapsCompatible/{m}/{y}/{x}.png"));
  // Each zoom is mapped to its matrix identifier; the identifiers here equal the zoom numbers,
  // giving "2=2,3=3".
  EXPECT_EQ(d.Made().MatrixIds, "2=2,3=3");
  EXPECT_EQ(d.Made().Format, "png");
}

// An HTML answer is refused with a message naming the address; no layer is listed and Add stays
// off.
TEST(SourceFromAddressDialog, APageIsRefusedAndNothingCanBeAdded) {
  DescriptionPeer service;
  AppSettings settings;
  SourceFromAddressDialog d(settings, {});
  Read(d, service.Url("/login"));
  EXPECT_EQ(d.statusLabel()->text().toStdString(),
            "此網址回應的是網頁 (HTML), 不是服務說明文件: " + service.Url("/login"));
  EXPECT_EQ(d.layerCombo()->count(), 0);
  EXPECT_FALSE(d.addButton()->isEnabled());
}

// Adding from the sources dialog closes the sub-dialog, appends the new source after the two
// built-ins, selects it and writes the list file.
TEST(SourceFromAddressDialog, TheSourcesDialogListsAndSavesWhatItMade) {
  DescriptionPeer service;
  TempDir dir;
  AppSettings settings;
  settings.SettingsPath = dir.file("config.ini");
  RecordingSeam seam;
  TileSourcesDialog sources(seam, settings, [] { return TileSourcesDialog::Place{}; });
  sources.Reload();
  QTest::mouseClick(sources.fromAddressButton(), Qt::LeftButton);
  ASSERT_NE(sources.fromAddressDialog(), nullptr);
  SourceFromAddressDialog& d = *sources.fromAddressDialog();
  // A KVP GetCapabilities address falls into the peer's default branch and gets the same Web
  // Mercator document.
  Read(d, service.Url("/wmts?SERVICE=WMTS&REQUEST=GetCapabilities"));
  // Add is clicked with everything as proposed: no names are taken, so the plain name is kept,
  // along with JPEG and the default style.
  QTest::mouseClick(d.addButton(), Qt::LeftButton);
  QApplication::processEvents();
  // The sources dialog drops its pointer once the sub-dialog has been accepted and the events
  // processed.
  EXPECT_EQ(sources.fromAddressDialog(), nullptr);
  ASSERT_EQ(sources.sourceList()->count(), 3);
  EXPECT_EQ(sources.sourceList()->currentRow(), 2);
  EXPECT_EQ(sources.nameEdit()->text().toStdString(), "測試正射影像");
  const TileSourceListRead read = ReadTileSources(TileSourcesPath(settings.SettingsPath));
  ASSERT_EQ(read.Sources.size(), 3u);
  // JPEG has no RESTful template, so a KVP GetTile address is built, with the format
  // percent-encoded and the tile parameters left as {m}, {y} and {x}.
  EXPECT_EQ(read.Sources[2].Address,
            "http://127.0.0.1:9/service?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&STYLE=default"
            "&FORMAT=image%2Fjpeg&TILEMATRIXSET=GoogleMapsCompatible&TILEMATRIX={m}&TILEROW={y}&TILECOL={x}");
  // The lowest matrix of the Web Mercator set, "2", becomes the minimum zoom.
  EXPECT_EQ(read.Sources[2].MinZoom, 2);
  EXPECT_EQ(read.Sources[2].Attribution, "測試測繪中心");
}

TEST(SourceFromAddressDialog, AWmsLayerIsFetchedInTheSystemChosenAndEverySetIsOffered) {
  DescriptionPeer service;
  TempDir dir;
  AppSettings settings;
  settings.SettingsPath = dir.file("config.ini");
  RecordingSeam seam;
  TileSourcesDialog sources(seam, settings, [] { return TileSourcesDialog::Place{}; });
  sources.Reload();
  // The grid label follows the selected source, and a built-in source shows Web Mercator.
  EXPECT_EQ(sources.gridLabel()->text().toStdString(), "Web 麥卡托");
  QTest::mouseClick(sources.fromAddressButton(), Qt::LeftButton);
  ASSERT_NE(sources.fromAddressDialog(), nullptr);
  SourceFromAddressDialog& d = *sources.fromAddressDialog();

  // A WMTS: no system to choose; the set in UTM is offered with its grid, Web Mercator chosen.
  Read(d, service.Url("/utm"));
  // A WMTS fixes its systems through its sets, so the system combo is empty and disabled.
  EXPECT_EQ(d.crsCombo()->count(), 0);
  EXPECT_FALSE(d.crsCombo()->isEnabled());
  ASSERT_EQ(d.matrixSetCombo()->count(), 2);
  EXPECT_EQ(d.matrixSetCombo()->itemText(0).toStdString(), "utm51 (縮放 0 到 0, EPSG:32651 (utm51), 512 像素)");
  // The Web Mercator set is chosen, although the UTM set is usable and listed first.
  EXPECT_EQ(d.matrixSetCombo()->currentIndex(), 1);
  d.matrixSetCombo()->setCurrentIndex(0);
  EXPECT_NE(d.statusLabel()->text().toStdString().find("· 格網 EPSG:32651 (utm51), 512 像素"), std::string::npos)
      << d.statusLabel()->text().toStdString();

  // A WMS: its systems, Web Mercator first chosen; EPSG:4326 gives WorldCRS84Quad's levels.
  Read(d, service.Url("/wms"));
  // A second Read on the same dialog replaces the WMTS results; the WMS offers its three systems.
  ASSERT_EQ(d.crsCombo()->count(), 3);
  EXPECT_TRUE(d.crsCombo()->isEnabled());
  EXPECT_EQ(d.crsCombo()->currentText().toStdString(), "EPSG:3857");
  // In Web Mercator the status names no grid, as with the built-in sources.
  EXPECT_EQ(d.statusLabel()->text().toStdString().find("格網"), std::string::npos) << d.statusLabel()->text().toStdString();
  // Choosing EPSG:4326 takes the zoom levels from WorldCRS84Quad, 0 to 23 at 256 pixels.
  d.crsCombo()->setCurrentIndex(d.crsCombo()->findData("EPSG:4326"));
  EXPECT_NE(d.statusLabel()->text().toStdString().find("縮放 0 到 23 · 格網 EPSG:4326 (WorldCRS84Quad), 256 像素"),
            std::string::npos)
      << d.statusLabel()->text().toStdString();
  d.nameEdit()->setText("經緯度");
  QTest::mouseClick(d.addButton(), Qt::LeftButton);
  QApplication::processEvents();
  // Only the WMS source was added, so the list holds two built-ins and it.
  ASSERT_EQ(sources.sourceList()->count(), 3);
  // The new source is selected after adding, so the label now shows its grid.
  EXPECT_EQ(sources.gridLabel()->text().toStdString(), "EPSG:4326 (WorldCRS84Quad), 256 像素");
  const TileSourceListRead read = ReadTileSources(TileSourcesPath(settings.SettingsPath));
  ASSERT_EQ(read.Sources.size(), 3u);
  // A WMS address carries the chosen CRS and a {bbox} placeholder in place of tile indices.
  EXPECT_NE(read.Sources[2].Address.find("&CRS=EPSG:4326&BBOX={bbox}&"), std::string::npos) << read.Sources[2].Address;
  EXPECT_EQ(read.Sources[2].Grid.Crs, "EPSG:4326");
  EXPECT_EQ(read.Sources[2].MaxZoom, 23);
  // Back on a built-in source, Web Mercator again.
  sources.sourceList()->setCurrentRow(0);
  EXPECT_EQ(sources.gridLabel()->text().toStdString(), "Web 麥卡托");
}

}  // namespace
