/*
 * Reads a windowed program's arguments before Qt starts. Each argument is checked in order: help
 * and version print and stop at once, any other argument starting with a dash ends with status 2,
 * and the rest are kept as files. The file count and the display are checked only after every
 * argument passes, so --help works without a display.
 */
#include "ui/CommandLine.h"

#include "ui/AppInfo.h"

#include <cstdio>
#include <cstdlib>

namespace quorvane {

std::string VersionText() { return kMainCaption; }

namespace {

// True when any of the three variables is set and non-empty; a set QT_QPA_PLATFORM counts because
// a platform such as offscreen needs no display.
bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

DesktopArgs ReadDesktopArgs(int argc, char** argv, const std::string& program,
                            const std::string& usage, size_t maxFiles) {
  DesktopArgs out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(usage.c_str(), stdout);
      out.exitNow = 0;
      return out;
    }
    if (a == "--version") {
      std::printf("%s\n", VersionText().c_str());
      out.exitNow = 0;
      return out;
    }
    // A lone "-" has size 1 and is kept as a file name, not taken as an option.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n%s", program.c_str(), a.c_str(), usage.c_str());
      out.exitNow = 2;
      return out;
    }
    out.files.push_back(a);
  }
  if (out.files.size() > maxFiles) {
    std::fprintf(stderr, "%s: too many files\n%s", program.c_str(), usage.c_str());
    out.exitNow = 2;
    return out;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "%s: no display to open a window on (set DISPLAY or WAYLAND_DISPLAY, or "
                 "QT_QPA_PLATFORM=offscreen)\n",
                 program.c_str());
    // The files read stay in out alongside this status.
    out.exitNow = 1;
  }
  return out;
}

}  // namespace quorvane
