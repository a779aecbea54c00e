#include "ViewerWindow.h"
#include "app/AppInfo.h"
#include "ui/UiSeam.h"
#include "platform/Paths.h"

#include <QApplication>
#include <cstdio>
#include <unistd.h>

using namespace quorvane;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  UiSeam seam;
  ViewerWindow window(seam, ProgramFolder());
  window.show();
  // A file manager passes the .vexa file it opens.
  if (argc > 1) window.OpenProject(QString::fromLocal8Bit(argv[1]));
  const int rc = app.exec();
  // A loader may be waiting on a slow tile service; nothing is left to save, so the
  // process ends without waiting for it.
  std::fflush(nullptr);
  _exit(rc);
}
