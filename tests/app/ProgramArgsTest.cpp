// Every program's command line run as a process: --help and --version answer without a
// window, an unknown option is a usage error, and a window with no display says so.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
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

// The program's main window listens for projects handed to it (the viewer's 開始下載): an
// outside client on its socket gets "taken" for a whole path and "busy" for a relative one.
TEST(ProgramArgs, TheRunningMainWindowTakesAProjectHandedToIt) {
  QTemporaryDir home;
  const QString socketPath = home.filePath("hand-off");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("QUORVANE_HANDOFF_SOCKET", socketPath);
  p.setProcessEnvironment(env);
  p.start(QString::fromStdString(std::string(QV_BIN_DIR) + "/quorvane"), {});
  ASSERT_TRUE(p.waitForStarted(10000));
  QFile project(home.filePath("Taipei.vexa"));
  ASSERT_TRUE(project.open(QIODevice::WriteOnly));
  project.write("[Paras]\r\nLeftLongitude=121.5\r\n[Zoom]\r\nZoom=13\r\n[XY]\r\nMinX=6860\r\nMinY=4683\r\n"
                "MaxX=6860\r\nMaxY=4683\r\n");
  project.close();
  const auto hand = [&](const QByteArray& line) {
    QLocalSocket client;
    client.connectToServer(socketPath);
    if (!client.waitForConnected(1000)) return QByteArray("no window");
    client.write(line);
    client.waitForBytesWritten(2000);
    while (!client.canReadLine())
      if (!client.waitForReadyRead(10000)) return QByteArray("no answer");
    return client.readLine();
  };
  QByteArray answer = "no window";
  for (int i = 0; i < 200 && answer == "no window"; ++i) {
    answer = hand(project.fileName().toUtf8() + "\n");
    if (answer == "no window") QThread::msleep(100);
  }
  EXPECT_EQ(answer, "taken\n");
  EXPECT_EQ(hand("Taipei.vexa\n"), "busy\n");
  p.terminate();
  EXPECT_TRUE(p.waitForFinished(10000));
}

}  // namespace
