// Runs one Download press of the job controller without a window, as the main window
// would, and exits when the job has finished ("下載完成!", exit 0). Any other message box
// text is printed and ends it with exit 3; errors the controller reports are printed and the
// job goes on.
//   qvjobrun SV TICK_MS LEFT RIGHT TOP BOTTOM ZOOM THREADS FOLDER PROJECT
// or repairs a project and prints the block's last line (exit 0, or 3 when it could not):
//   qvjobrun --repair SV PROJECT_FILE
#include "settings/AppSettings.h"
#include "job/JobController.h"
#include "upkeep/ProjectRepair.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

using namespace quorvane;

namespace {

class ConsoleView : public JobView {
public:
  explicit ConsoleView(JobFields f) : fields_(std::move(f)) {}
  JobFields Fields() const override { return fields_; }
  void ShowMessage(const std::string& text) override {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    // The end of the job, with or without its counts.
    QCoreApplication::exit(text.rfind("下載完成!", 0) == 0 ? 0 : 3);
  }
  void ShowError(const std::string& message) override {
    std::fprintf(stderr, "error: %s\n", message.c_str());
  }
  void StateChanged() override {}

private:
  JobFields fields_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--repair") {
    AppSettings settings;
    settings.SV = argv[2];
    const Result<RepairResult> r = RepairProject(argv[3], WorkerConfigOf(settings), nullptr, {});
    if (!r) {
      std::printf("%s\n", r.error().Message.c_str());
      return 3;
    }
    std::printf("%s\n", RepairSummaryLine(*r).c_str());
    return 0;
  }
  if (argc != 11) {
    std::fprintf(stderr, "usage: qvjobrun SV TICK_MS LEFT RIGHT TOP BOTTOM ZOOM THREADS FOLDER PROJECT\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  AppSettings settings;
  settings.SV = argv[1];
  settings.DefaultZoom = 13;
  settings.DefaultThreadCount = 1;
  ConsoleView view({argv[3], argv[4], argv[5], argv[6], argv[7], argv[8], argv[9], argv[10]});
  JobController controller(settings, view, std::atoi(argv[2]));
  QTimer::singleShot(0, [&] {
    try {
      controller.Press();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error: %s\n", e.what());
      QCoreApplication::exit(4);
    }
  });
  return app.exec();
}
