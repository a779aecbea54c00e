// Writes the picture of the tile sources dialog used by the README and the manual:
//   sources_screenshot FILE.png
// The dialog over a settings folder of its own, one source added for the tile service's
// XYZ route and tested, so the picture shows a tile.
#include "RecordingSeam.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include "tools/TileSourcesDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sources_screenshot FILE.png\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TempDir dir;
  TileServerProcess server;
  AppSettings settings;
  settings.SettingsPath = dir.file("config.ini");
  RecordingSeam seam;
  TileSourcesDialog dialog(seam, settings, [] { return TileSourcesDialog::Place{121.5, 25.03, 9}; });
  dialog.Reload();
  dialog.show();
  QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
  dialog.nameEdit()->setText("本機 XYZ");
  dialog.addressEdit()->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(server.port()) +
                                                       "/{z}/{x}/{y}.jpg"));
  dialog.userAgentEdit()->setText("Quorvane/3.0 (you@example.org)");
  dialog.noteEdit()->setText(QString::fromUtf8("使用前請先閱讀圖源的服務條款"));
  QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return !dialog.Testing(); }, 20000)) return 1;
  QApplication::processEvents();
  return dialog.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
