#include "app/AppInfo.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/UiSeam.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  try {
    UiSeam seam;
    // Created in this order, hidden; the first is the main window.
    TForm1 form1(seam, ProgramFolder());
    TfrmAbout frmAbout(&form1);
    TfrmConvert frmConvert(&form1);
    TfrmOptions frmOptions(&form1);
    TfrmSingle frmSingle(&form1);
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
