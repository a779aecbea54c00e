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
  const std::string rest = "<ResourceURL format=\"image/png\" resourceType=\"tile\" template=\"http://127.0.0.1:" +
                           std::to_string(port) + "/wmts/ortho/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png\"/>";
  return Wmts(Link("WorldCRS84Quad") + Link("GoogleMapsCompatible"),
              MatrixSet("WorldCRS84Quad", "urn:ogc:def:crs:OGC:1.3:CRS84", Matrix("0", kScales[0])) +
                  MatrixSet("GoogleMapsCompatible", "EPSG:3857", Matrix("2", kScales[2]) + Matrix("3", kScales[3])),
              rest);
}

// Answers every request with the description, or with a web page for /login.
class DescriptionPeer {
public:
  DescriptionPeer()
      : peer_([this](PeerConnection& conn) {
          for (;;) {
            const std::string request = conn.ReadRequest();
            if (request.empty()) return;
            const bool page = request.rfind("GET /login", 0) == 0;
            const std::string body = page ? "<html><body>login</body></html>" : Document(peer_.port());
            if (!conn.Send(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + (page ? "text/html" : "application/xml") +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body))
              return;
          }
        }) {}
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(peer_.port()) + path; }

private:
  ScriptedPeer peer_;
};

void Read(SourceFromAddressDialog& d, const std::string& url) {
  d.addressEdit()->setText(QString::fromStdString(url));
  QTest::mouseClick(d.readButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Reading(); }, 20000));
  QApplication::processEvents();
}

TEST(SourceFromAddressDialog, AWmtsLayerIsPickedAndTheSetsThatCannotServeSayWhy) {
  DescriptionPeer service;
  AppSettings settings;
  SourceFromAddressDialog d(settings, {"測試正射影像"});
  d.show();
  EXPECT_FALSE(d.addButton()->isEnabled());
  Read(d, service.Url("/wmts/1.0.0/WMTSCapabilities.xml"));
  ASSERT_EQ(d.layerCombo()->count(), 1);
  EXPECT_EQ(d.layerCombo()->itemText(0).toStdString(), "ortho (正射影像)");
  EXPECT_EQ(d.styleCombo()->count(), 2);
  EXPECT_EQ(d.formatCombo()->currentText().toStdString(), "image/jpeg") << "JPEG first";
  ASSERT_EQ(d.matrixSetCombo()->count(), 2);
  EXPECT_EQ(d.matrixSetCombo()->itemText(0).toStdString(),
            "WorldCRS84Quad 無法使用: 座標系統 urn:ogc:def:crs:OGC:1.3:CRS84 不是 Web 麥卡托 (EPSG:3857)");
  auto* model = qobject_cast<QStandardItemModel*>(d.matrixSetCombo()->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->isEnabled());
  EXPECT_TRUE(model->item(1)->isEnabled());
  EXPECT_EQ(d.matrixSetCombo()->currentIndex(), 1);
  EXPECT_EQ(d.matrixSetCombo()->itemText(1).toStdString(), "GoogleMapsCompatible (縮放 2 到 3)");
  // The service's name is taken, so the proposed one is numbered.
  EXPECT_EQ(d.nameEdit()->text().toStdString(), "測試正射影像 2");

  // JPEG has no template here: the KVP address serves it. PNG has the RESTful one.
  d.formatCombo()->setCurrentIndex(d.formatCombo()->findData("image/png"));
  d.styleCombo()->setCurrentIndex(d.styleCombo()->findData("bright"));
  EXPECT_TRUE(d.addButton()->isEnabled()) << d.statusLabel()->text().toStdString();
  EXPECT_NE(d.statusLabel()->text().toStdString().find("縮放 2 到 3 · 範圍 121.45,24.95,121.65,25.2 · 出處: 測試測繪中心"),
            std::string::npos)
      << d.statusLabel()->text().toStdString();
  EXPECT_NE(d.statusLabel()->text().toStdString().find(
                "\n無法使用的矩陣集 WorldCRS84Quad: 座標系統 urn:ogc:def:crs:OGC:1.3:CRS84 不是 Web 麥卡托 (EPSG:3857)"),
            std::string::npos)
      << d.statusLabel()->text().toStdString();
  // A name the list has is refused before anything is added.
  d.nameEdit()->setText("測試正射影像");
  EXPECT_FALSE(d.addButton()->isEnabled());
  d.nameEdit()->setText("正射 PNG");
  QTest::mouseClick(d.addButton(), Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Made().Name, "正射 PNG");
  EXPECT_EQ(d.Made().Address, service.Url("/wmts/ortho/bright/GoogleMapsCompatible/{m}/{y}/{x}.png"));
  EXPECT_EQ(d.Made().MatrixIds, "2=2,3=3");
  EXPECT_EQ(d.Made().Format, "png");
}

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
  Read(d, service.Url("/wmts?SERVICE=WMTS&REQUEST=GetCapabilities"));
  QTest::mouseClick(d.addButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(sources.fromAddressDialog(), nullptr);
  ASSERT_EQ(sources.sourceList()->count(), 3);
  EXPECT_EQ(sources.sourceList()->currentRow(), 2);
  EXPECT_EQ(sources.nameEdit()->text().toStdString(), "測試正射影像");
  const TileSourceListRead read = ReadTileSources(TileSourcesPath(settings.SettingsPath));
  ASSERT_EQ(read.Sources.size(), 3u);
  EXPECT_EQ(read.Sources[2].Address,
            "http://127.0.0.1:9/service?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=ortho&STYLE=default"
            "&FORMAT=image%2Fjpeg&TILEMATRIXSET=GoogleMapsCompatible&TILEMATRIX={m}&TILEROW={y}&TILECOL={x}");
  EXPECT_EQ(read.Sources[2].MinZoom, 2);
  EXPECT_EQ(read.Sources[2].Attribution, "測試測繪中心");
}

}  // namespace
