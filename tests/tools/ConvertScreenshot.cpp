// Writes the picture of the degree converter used by the manual: convert_screenshot FILE.png
// A southern latitude typed and converted.
#include "RecordingSeam.h"

#include "tools/ConvertDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

using namespace quorvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: convert_screenshot FILE.png\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RecordingSeam seam;
  ConvertDialog dialog(seam);
  dialog.show();
  dialog.degreesEdit()->setText("-33");
  dialog.minutesEdit()->setText("52");
  dialog.secondsEdit()->setText("10.5");
  QTest::mouseClick(dialog.convertButton(), Qt::LeftButton);
  QApplication::processEvents();
  return dialog.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
