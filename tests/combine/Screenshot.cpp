// Writes the picture of the combiner's window used by the README and the manual:
//   combine_screenshot FILE.png
// It builds a small project of real tiles from the tile service, opens it, combines it into
// a GeoTIFF and grabs the window when the work is done.
#include "CombineFixture.h"

#include "combine/CombineSeam.h"
#include "combine/CombineWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QTest>
#include <cstdio>
#include <filesystem>

using namespace quorvane;

namespace {

class QuietSeam : public CombineSeam {
public:
  void ShowMessage(QWidget*, const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: combine_screenshot FILE.png\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  TempDir program, projects;
  std::filesystem::create_directories(program.path() + "ini");
  std::filesystem::create_directories(program.path() + "blankimg");
  WriteWholeFile(program.file("blankimg/blank.jpg"), ReadWholeFile(BlankPath()));
  const TestProject p = MakeProject(projects.path(), "Taiwan.vexa", {26, 27, 17, 19}, 5,
                                    {{27, 17}}, {{26, 17}});
  QuietSeam seam;
  CombineWindow window(seam, program.path());
  window.show();
  window.OpenProject(p.Path);
  if (!QTest::qWaitFor([&] { return !window.Counting(); }, 60000)) return 1;
  window.CombineSelection();
  if (!QTest::qWaitFor([&] { return !window.Running(); }, 60000)) return 1;
  // The paths as a user's would read, not the test folders'.
  window.Form().projectEdit()->setText("/home/user/vexa/Taiwan.vexa");
  window.Form().outputEdit()->setText("/home/user/vexa/Taiwan.tif");
  QTest::qWait(50);
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
  return 0;
}
