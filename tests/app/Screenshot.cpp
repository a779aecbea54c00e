// Writes the pictures of the main window used by the README and the manual:
//   main_window_screenshot FILE.png [WIDTHxHEIGHT]
// at its default size, or with a client area of that size.
// A job over Taipei at zoom 15 against the rendered tile service, slowed so that the picture
// is taken while it runs: the status bar shows its progress.
#include "TempDir.h"
#include "TileServerProcess.h"

#include "app/MainWindow.h"
#include "platform/Texts.h"
#include "ui/UiSeam.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>

using namespace quorvane;

namespace {

// The end-of-job box would wait for a person.
class QuietSeam : public UiSeam {
public:
  void ShowMessage(QWidget*, const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QSize client;
  if (argc == 3 && std::sscanf(argv[2], "%dx%d", &client.rwidth(), &client.rheight()) != 2) argc = 0;
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: main_window_screenshot FILE.png [WIDTHxHEIGHT]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  LoadToolkitChinese();
  TempDir program, save, rules;
  // Each tile 150 ms late: eight threads then fetch about fifty a second.
  TileServerProcess service({"--rules", TileServerProcess::writeRulesFile(rules.path(), "* delay=150\n")});
  std::filesystem::create_directories(program.path() + "ini");
  WriteWholeFile(program.file("ini/config.ini"),
                 "[IniParas]\r\nDefaultPath=" + save.path() + "\r\nSV=" + service.baseUrl() + "\r\n");
  QuietSeam seam;
  MainWindow window(seam, program.path());
  window.show();
  if (client.isValid()) {
    window.resize(client + window.size() - window.centralWidget()->size());
    QTest::qWait(50);
  }
  // Edges with every digit an imported area gives: cut at the default size, whole when larger.
  window.leftLongitudeEdit()->setText("121.45504641829987");
  window.rightLongitudeEdit()->setText("121.65213470911223");
  window.topLatitudeEdit()->setText("25.15");
  window.bottomLatitudeEdit()->setText("24.95");
  window.zoomEdit()->setText("15");
  window.threadCountEdit()->setText("8");
  window.projectNameEdit()->setText("Taipei");
  window.downloadButton()->click();
  // Long enough for a steady speed and time left, well before the end.
  QTest::qWait(4000);
  if (window.Controller().state() != JobController::State::Running) return 1;
  // The path as a user's would read, not the temporary folder's.
  window.saveFolderEdit()->setText("/home/user/vexa/");
  QTest::qWait(50);
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
  window.downloadButton()->click();  // Stop
  QTest::qWait(200);
  return 0;
}
