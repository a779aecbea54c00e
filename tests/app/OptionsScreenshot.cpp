// Writes the picture of the Options dialog used by the manual: options_screenshot FILE.png
// A user's folder and a private CA file set.
#include "RecordingSeam.h"
#include "TempDir.h"

#include "app/OptionsDialog.h"
#include "settings/AppSettings.h"
#include "platform/Texts.h"

#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: options_screenshot FILE.png\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  LoadToolkitChinese();
  TempDir program;
  std::filesystem::create_directories(program.path() + "ini");
  AppSettings settings;
  settings.SettingsPath = SettingsFilePath(program.path());
  RecordingSeam seam;
  OptionsDialog dialog(seam, settings);
  dialog.show();
  // The paths as a user's would read, not the temporary folder's.
  dialog.defaultFolderEdit()->setText("/home/user/vexa/");
  dialog.caFileEdit()->setText("/home/user/certs/office-ca.pem");
  QApplication::processEvents();
  return dialog.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
