#include "app/AppInfo.h"
#include "app/AboutDialog.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/SingleDialog.h"
#include "app/MainWindow.h"
#include "app/UiSeam.h"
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
    TForm1 form1(seam, ProgramFolder());
    TfrmAbout frmAbout(seam, form1.Settings(), &form1);
    TfrmConvert frmConvert(seam, &form1);
    TfrmOptions frmOptions(seam, form1.Settings(), &form1);
    TfrmSingle frmSingle(seam, form1.Settings(), &form1);
    form1.SetDialogs(&frmAbout, &frmConvert, &frmOptions, &frmSingle);
    form1.show();
    const int rc = app.exec();
    // Exit at once, also while workers run: they end with the process, and the project
    // file keeps the progress written last.
    if (form1.Controller().Threads().Size() > 0) {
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
