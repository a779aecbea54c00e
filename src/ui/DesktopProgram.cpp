/*
 * Reads the arguments first and makes the QApplication only when they do not end the program, then
 * names the application and loads the interface texts from the settings file in the program
 * folder.
 */
#include "ui/DesktopProgram.h"

#include "ui/AppInfo.h"
#include "ui/CommandLine.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "settings/AppSettings.h"

namespace quorvane {

DesktopProgram::DesktopProgram(int& argc, char** argv, const std::string& program,
                               const std::string& usage, size_t maxFiles) {
  const std::string help = usage + "  -h, --help     this text\n"
                                   "  --version      the program's version\n";
  // With an empty usage only argv[0] is passed (argc 1), so no argument is read and only the
  // display check can end the program.
  DesktopArgs args =
      ReadDesktopArgs(usage.empty() ? 1 : argc, argv, program, usage.empty() ? "" : help, maxFiles);
  exitNow_ = args.exitNow;
  files_ = std::move(args.files);
  if (exitNow_) return;
  app_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  LoadInterfaceTexts(SettingsFilePath(ProgramFolder()));
}

}  // namespace quorvane
