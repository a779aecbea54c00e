#include "ViewerWindow.h"
#include "ui/DesktopProgram.h"
#include "ui/UiSeam.h"
#include "platform/Paths.h"

#include <cstdio>
#include <unistd.h>

using namespace quorvane;

int main(int argc, char** argv) {
  DesktopProgram program(
      argc, argv, "mapviewer",
      "usage: mapviewer [PROJECT.vexa | SET.vexaset]\n"
      "The tile viewer; a project file named opens in project mode.\n",
      1);
  if (program.ExitNow()) return *program.ExitNow();
  UiSeam seam;
  ViewerWindow window(seam, ProgramFolder());
  window.show();
  // A file manager passes the .vexa or .vexaset file it opens.
  if (!program.Files().empty())
    window.OpenProject(QString::fromLocal8Bit(program.Files().front().c_str()));
  const int rc = program.Run();
  // A loader may be waiting on a slow tile service; nothing is left to save, so the
  // process ends without waiting for it.
  std::fflush(nullptr);
  _exit(rc);
}
