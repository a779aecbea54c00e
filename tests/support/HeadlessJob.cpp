/*
 * Drives a WorkerPool on the calling thread: Run clears what an earlier run left, starts the
 * workers and spins a nested Qt event loop. That loop carries each worker event into AddEvent,
 * which keeps it and the log lines it turns into, until the pool's third callback quits the loop.
 */
#include "HeadlessJob.h"

#include "run/WorkerLines.h"

#include <QEventLoop>

namespace quorvane {

HeadlessJob::HeadlessJob(AppSettings settings)
    : settings_(std::move(settings)),
      table_(WorkerPool::Delivery::EventLoop, [this](const WorkerEvent& e) { AddEvent(e); },
             [this] {
               // quit_ is set only while WaitForAll runs, so a callback outside it does nothing.
               if (quit_) quit_();
             }) {}

HeadlessJob::~HeadlessJob() {
  table_.QuitAll();
  table_.DestroyAll();
}

void HeadlessJob::WaitForAll() {
  // The workers' reports, their ends included, arrive through this thread's event loop.
  if (table_.RunningCount() == 0) return;
  QEventLoop loop;
  quit_ = [&loop] { loop.quit(); };
  loop.exec();
  // quit_ holds a reference to the local loop, so it is cleared before the loop goes away.
  quit_ = nullptr;
}

void HeadlessJob::Run(const Params& p) {
  table_.DestroyAll();
  log_.clear();
  events_.clear();
  lineCount_ = 0;
  ResumeTable resume;
  // Only as many workers are resumed as both Params::Resume and the table have slots for; the rest
  // keep the table's defaults.
  for (size_t i = 0; i < p.Resume.size() && i < resume.X.size(); ++i) {
    resume.X[i] = p.Resume[i].first;
    resume.Y[i] = p.Resume[i].second;
  }
  WorkerConfig config = WorkerConfigOf(settings_);
  // For example, SavePath "/tmp/out/" and BaseName "job" give "/tmp/out/job/".
  config.TileFolder = p.SavePath + p.BaseName + "/";
  const auto feeds = JobFeeds({p.Range, p.Zoom, p.ThreadCount}, resume, config);
  table_.Start(std::move(config), feeds);
  WaitForAll();
}

void HeadlessJob::AddEvent(const WorkerEvent& e) {
  if (!CountLinesOnly) events_.push_back(e);
  for (const std::string& line : WorkerEventLines(e)) AddLine(line);
}

void HeadlessJob::AddLine(const std::string& line) {
  ++lineCount_;
  if (!CountLinesOnly) log_.push_back(line);
  if (OnLine) OnLine(*this, line);
}

std::vector<const DownloadWorker*> HeadlessJob::Workers() const {
  std::vector<const DownloadWorker*> out;
  for (int i = 0; i < table_.Size(); ++i) out.push_back(&table_.Worker(i));
  return out;
}

}  // namespace quorvane
