// Every program's command line run as a process: --help and --version answer without a
// window, an unknown option is a usage error, and a window with no display says so.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <string>

namespace {

struct Ran {
  int code = -1;
  std::string out, err;
};

Ran Start(const std::string& program, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  p.setProcessEnvironment(env);
  p.start(QString::fromStdString(std::string(QV_BIN_DIR) + "/" + program), args);
  EXPECT_TRUE(p.waitForFinished(20000)) << program;
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
          p.readAllStandardError().toStdString()};
}

TEST(ProgramArgs, HelpVersionAndUnknownOptionsOfEveryProgram) {
  const struct {
    const char* program;
    const char* usageStart;  // what --help prints first
    bool window;             // without arguments it opens a window
  } programs[] = {
      {"quorvane", "usage: quorvane", true},
      {"mapviewer", "usage: mapviewer", true},
      {"combine", "用法: combine", true},
      {"tileserver", "usage: tileserver", false},
      {"quorvane-cli", "usage: quorvane-cli", false},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    const Ran help = Start(p.program, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind(p.usageStart, 0), 0u) << help.out;
    const Ran version = Start(p.program, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "Quorvane 3.0\n");
    const Ran bogus = Start(p.program, {"--frobnicate"});
    EXPECT_EQ(bogus.code, 2);
    EXPECT_NE(bogus.err.find("frobnicate"), std::string::npos) << bogus.err;
    if (p.window) {
      const Ran noDisplay = Start(p.program, {});
      EXPECT_EQ(noDisplay.code, 1);
      EXPECT_EQ(noDisplay.err, std::string(p.program) +
                                   ": no display to open a window on (set DISPLAY or WAYLAND_DISPLAY, "
                                   "or QT_QPA_PLATFORM=offscreen)\n");
    }
  }
}

}  // namespace
