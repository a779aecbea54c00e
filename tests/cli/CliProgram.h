#pragma once
// quorvane-cli run as a program by a test: its exit status and what it wrote.
#include "TempDir.h"

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <csignal>
#include <string>
#include <vector>

namespace clitest {

struct Ran {
  int code = -1;
  std::string out, err;
};

inline std::string Cli() { return std::string(QV_BIN_DIR) + "/quorvane-cli"; }

inline QStringList Q(const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  return list;
}

// workingFolder: where the program starts (empty: the test's own).
inline Ran RunCliProgram(const std::vector<std::string>& args, int timeoutMs = 120000,
                         const std::string& workingFolder = "") {
  QProcess p;
  if (!workingFolder.empty()) p.setWorkingDirectory(QString::fromStdString(workingFolder));
  p.start(QString::fromStdString(Cli()), Q(args));
  EXPECT_TRUE(p.waitForStarted(10000));
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "quorvane-cli did not end";
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128 + SIGKILL,
          p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// A settings file naming the service, in a folder of its own.
struct CliSettings {
  explicit CliSettings(const std::string& sv) { WriteWholeFile(dir.file("config.ini"), "[IniParas]\r\nSV=" + sv + "\r\n"); }
  std::string path() const { return dir.file("config.ini"); }
  TempDir dir;
};

}  // namespace clitest
