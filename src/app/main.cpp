#include "app/AppInfo.h"
#include "app/AboutDialog.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/SingleTileDialog.h"
#include "app/MainWindow.h"
#include "ui/UiSeam.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QMessageBox>

using namespace quorvane;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  try {
    UiSeam seam;
    // Created in this order, hidden; the first is the main window.
    MainWindow mainWindow(seam, ProgramFolder());
    AboutDialog about(seam, mainWindow.Settings(), &mainWindow);
    ConvertDialog convert(seam, &mainWindow);
    OptionsDialog options(seam, mainWindow.Settings(), &mainWindow);
    SingleTileDialog singleTile(seam, mainWindow.Settings(), &mainWindow);
    mainWindow.SetDialogs(&about, &convert, &options, &singleTile);
    mainWindow.show();
    // Closing while a job runs ends at once all the same: the controller tells its workers
    // to quit and joins them (each abandons its tile within about a second), and the project
    // file keeps the progress written last.
    app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, kApplicationTitle, QString::fromUtf8(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, kApplicationTitle, QString());
  }
  return 0;
}
