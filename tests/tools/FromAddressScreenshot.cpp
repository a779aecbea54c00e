// Writes the picture of 從網址新增 used by the manual:
//   from_address_screenshot FILE.png
// The dialog over a WMTS description served on 127.0.0.1 (one layer, a set in degrees that
// cannot serve and a Web Mercator set that can), read and its PNG picked.
#include "Documents.h"
#include "ScriptedPeer.h"

#include "tools/SourceFromAddressDialog.h"
#include "platform/Texts.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

using namespace quorvane;
using namespace quorvane::testdocs;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: from_address_screenshot FILE.png\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  LoadToolkitChinese();  // the box's own buttons in Traditional Chinese, as the program shows them
  int port = 0;
  ScriptedPeer peer([&](PeerConnection& conn) {
    for (;;) {
      if (conn.ReadRequest().empty()) return;
      const std::string base = "http://127.0.0.1:" + std::to_string(port);
      const std::string body = Wmts(
          Link("WorldCRS84Quad") + Link("GoogleMapsCompatible"),
          MatrixSet("WorldCRS84Quad", "urn:ogc:def:crs:OGC:1.3:CRS84", Matrix("0", kScales[0])) +
              MatrixSet("GoogleMapsCompatible", "urn:ogc:def:crs:EPSG::3857",
                        Matrix("2", kScales[2]) + Matrix("3", kScales[3]) + Matrix("4", kScales[4])),
          "<ResourceURL format=\"image/png\" resourceType=\"tile\" template=\"" + base +
              "/wmts/ortho/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png\"/>");
      if (!conn.Send("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body))
        return;
    }
  });
  port = peer.port();
  AppSettings settings;
  SourceFromAddressDialog dialog(settings, {});
  dialog.show();
  dialog.addressEdit()->setText(
      QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + "/wmts/1.0.0/WMTSCapabilities.xml"));
  QTest::mouseClick(dialog.readButton(), Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return !dialog.Reading(); }, 20000)) return 1;
  QApplication::processEvents();
  dialog.formatCombo()->setCurrentIndex(dialog.formatCombo()->findData("image/png"));
  QApplication::processEvents();
  return dialog.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
