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
#include <cstdio>
#include <unistd.h>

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
    const int rc = app.exec();
    // Exit at once, also while workers run: they end with the process, and the project
    // file keeps the progress written last.
    if (mainWindow.Controller().Threads().Size() > 0) {
      std::fflush(nullptr);
      _exit(rc);
    }
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, kApplicationTitle, QString::fromUtf8(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, kApplicationTitle, QString());
  }
  return 0;
}
