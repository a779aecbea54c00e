// combine: without arguments the window (as the main program's Tools menu starts it), with
// arguments the command line.
#include "combine/CombineCli.h"
#include "combine/CombineSeam.h"
#include "combine/CombineWindow.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "settings/AppSettings.h"  // SettingsFilePath
#include "ui/CommandLine.h"
#include "ui/DesktopProgram.h"
#include "workers/FetchTile.h"  // BlankTilePath

#include <QCoreApplication>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace quorvane {

namespace {

std::atomic<bool> cancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnSignal(int) { cancelRequested.store(true); }

}  // namespace

}  // namespace quorvane

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  }
  // A file size limit then fails the write (EFBIG), which is reported and cleaned up,
  // instead of killing the program with its partial file left behind.
  signal(SIGXFSZ, SIG_IGN);
  // "--open [FILE]": the window, with that project when a file manager opens a .vexa file
  // (the menu entry passes no file).
  const bool openInWindow = (argc == 2 || argc == 3) && std::string(argv[1]) == "--open";
  if (argc > 1 && !openInWindow) {
    // The first Ctrl+C (or TERM) cancels cleanly: the flag is the one the window's Cancel
    // sets, polled by the work between tiles (a tile is never waited for: see ReadTileFile),
    // and exit code 3 follows with no file left. A second one ends at once. SA_RESTART: a
    // read or write under way is not failed by the signal, so the cancel is not taken for
    // an I/O error.
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The messages in the interface's language. The toolkit takes the desktop's locale for
    // the C library too; numbers in the files written stay as they were, in the C locale.
    QCoreApplication app(argc, argv);
    LoadInterfaceTexts(SettingsFilePath(ProgramFolder()));
    std::setlocale(LC_ALL, "C");
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunCommandLine(args, BlankTilePath(), std::cout, std::cerr, cancelRequested);
  }
  // The window without a display: said in words, not the toolkit's abort.
  DesktopProgram program(argc, argv, "combine", "", 0);
  if (program.ExitNow()) return *program.ExitNow();
  CombineSeam seam;
  CombineWindow window(seam, ProgramFolder());
  window.show();
  if (openInWindow && argc == 3) window.OpenProject(argv[2]);
  return program.Run();
}
