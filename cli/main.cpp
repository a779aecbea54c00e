// quorvane-cli: new, download, resume, repair, refresh and look at projects without a window.
#include "CliCommands.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The first Ctrl+C (or TERM) stops as the Stop button does; a second one ends at once,
// leaving the files as a kill would (every save replaces its file whole).
void OnSignal(int) {
  if (stopRequested.exchange(true)) _exit(130);
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit fails the write (EFBIG), reported like a full disk.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  QCoreApplication app(argc, argv);
  // The language of the settings the command reads: --settings FILE when given.
  std::string settings = quorvane::SettingsFilePath(quorvane::ProgramFolder());
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--settings") settings = argv[i + 1];
  quorvane::LoadInterfaceTexts(settings);
  quorvane::CliIo io{std::cout, std::cerr, stopRequested, isatty(STDERR_FILENO) == 1,
                     [] { return quorvane::SettingsFilePath(quorvane::ProgramFolder()); }};
  return quorvane::RunCli(std::vector<std::string>(argv + 1, argv + argc), io);
}
