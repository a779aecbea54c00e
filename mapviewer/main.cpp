#include "ViewerWindow.h"
#include "app/AppInfo.h"
#include "app/CommandLine.h"
#include "ui/ToolkitTexts.h"
#include "ui/UiSeam.h"
#include "platform/Paths.h"

#include <QApplication>
#include <cstdio>
#include <unistd.h>

using namespace quorvane;

int main(int argc, char** argv) {
  const DesktopArgs args = ReadDesktopArgs(
      argc, argv, "mapviewer",
      "usage: mapviewer [PROJECT.vexa]\n"
      "The tile viewer; a project file named opens in project mode.\n"
      "  -h, --help     this text\n"
      "  --version      the program's version\n",
      1);
  if (args.exitNow) return *args.exitNow;
  QApplication app(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  LoadToolkitTexts();
  UiSeam seam;
  ViewerWindow window(seam, ProgramFolder());
  window.show();
  // A file manager passes the .vexa file it opens.
  if (!args.files.empty()) window.OpenProject(QString::fromLocal8Bit(args.files.front().c_str()));
  const int rc = app.exec();
  // A loader may be waiting on a slow tile service; nothing is left to save, so the
  // process ends without waiting for it.
  std::fflush(nullptr);
  _exit(rc);
}
