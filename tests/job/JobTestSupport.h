#pragma once
// What the job tests share: a view that records what the controller says, a wait that serves
// the workers' reports, and the whole-log text of a list of lines.
#include "job/JobController.h"
#include "platform/TextFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace jobtest {

using Lines = std::vector<std::string>;

class RecordingView : public quorvane::JobView {
public:
  quorvane::JobFields fields;
  Lines messages, errors;
  quorvane::JobFields Fields() const override { return fields; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  void StateChanged() override {}
  Lines questions;
  bool answer = true;
  bool Confirm(const std::string& question) override {
    questions.push_back(question);
    return answer;
  }
};

// Serves the main thread's events (the workers' reports) until done or ms have passed.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The lines as a log file holds them: CR LF after every line.
inline std::string CrLf(const Lines& lines) { return quorvane::TStringList{lines}.Text(); }

inline ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace jobtest
