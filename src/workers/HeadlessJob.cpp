/*
 * Runs a job's workers without a window. Run creates one TDownThread per worker, then spins a
 * local QEventLoop that serves their reports. Each ending worker calls LowerRunningCount, and the
 * last one calls quit_, which ends that loop. The destructor stops the workers and, if any still
 * run, waits in a second loop in the same way.
 */
#include "workers/HeadlessJob.h"

#include <QEventLoop>

HeadlessJob::~HeadlessJob() {
  Stop();
  // Workers still reporting need the event loop until they have ended.
  if (running_ > 0) {
    QEventLoop loop;
    quit_ = [&loop] { loop.quit(); };
    loop.exec();
  }
  workers_.clear();
}

void HeadlessJob::Run(const Params& p) {
  workers_.clear();
  log_.clear();
  lineCount_ = 0;
  created_ = 0;
  running_ = p.ThreadCount;
  QEventLoop loop;
  quit_ = [&loop] { loop.quit(); };
  for (int i = 0; i < p.ThreadCount; ++i) {
    const auto resume = i < int(p.Resume.size()) ? p.Resume[size_t(i)] : std::pair<int, int>{0, 0};
    workers_.push_back(std::make_unique<TDownThread>(*this, false, p.Range.MinX, p.Range.MaxX,
                                                     p.Range.MinY, p.Range.MaxY, p.Zoom,
                                                     p.ThreadCount, p.SavePath, p.BaseName,
                                                     resume.first, resume.second));
    ++created_;
  }
  // With ThreadCount 0 the loop is never entered, so Run returns at once.
  if (running_ > 0) loop.exec();
  quit_ = nullptr;
}

void HeadlessJob::Stop() {
  for (auto& w : workers_) w->Terminate();
}

void HeadlessJob::AddLogLine(const std::string& line) {
  ++lineCount_;
  if (!CountLinesOnly) log_.push_back(line);
  if (OnLine) OnLine(*this, line);
}

void HeadlessJob::LowerRunningCount() {
  if (--running_ == 0 && quit_) quit_();
}
