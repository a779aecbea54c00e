#include "ui/AppInfo.h"
#include "app/AboutDialog.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/SingleTileDialog.h"
#include "app/MainWindow.h"
#include "ui/DesktopProgram.h"
#include "ui/ProjectHandOff.h"
#include "ui/UiSeam.h"
#include "platform/Paths.h"

#include <QMessageBox>

using namespace quorvane;

int main(int argc, char** argv) {
  DesktopProgram program(
      argc, argv, "quorvane",
      "usage: quorvane [PROJECT.vexa | SET.vexaset]\n"
      "The tile downloader's window; a project or set file named opens as File > Open would.\n",
      1);
  if (program.ExitNow()) return *program.ExitNow();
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
    if (!program.Files().empty()) mainWindow.OpenProjectFile(program.Files().front());
    // The viewer's 開始下載 hands its project to this window while it runs.
    HandOffListener handOff(HandOffSocketName(), [&mainWindow](const QString& path) -> HandOff {
      return mainWindow.TakeHandedProject(path.toStdString());
    });
    // Closing while a job runs ends at once all the same: the controller tells its workers
    // to quit and joins them (each abandons its tile within about a second), and the project
    // file keeps the progress written last.
    program.Run();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, kApplicationTitle, QString::fromUtf8(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, kApplicationTitle, QString());
  }
  return 0;
}
