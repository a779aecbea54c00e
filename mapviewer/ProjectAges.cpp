#include "ProjectAges.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <sys/stat.h>

namespace quorvane {

namespace {

TileRange Grown(const TileRange& r, const TileRange& within, double share) {
  const int dx = int(r.Columns() * share) + 1, dy = int(r.Rows() * share) + 1;
  TileRange g;
  g.MinX = int(std::max<long long>((long long)r.MinX - dx, within.MinX));
  g.MaxX = int(std::min<long long>((long long)r.MaxX + dx, within.MaxX));
  g.MinY = int(std::max<long long>((long long)r.MinY - dy, within.MinY));
  g.MaxY = int(std::min<long long>((long long)r.MaxY + dy, within.MaxY));
  return g;
}

// An empty file is none: a reader of a database without its log leaves an empty one behind.
std::string FileStamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return "-";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

ProjectAges::ProjectAges(std::string factsPath, std::string tileFolder, const TileRange& range)
    : factsPath_(std::move(factsPath)), folder_(std::move(tileFolder)), range_(range) {
  pool_.setMaxThreadCount(1);
}

ProjectAges::~ProjectAges() {
  // A read's answer posted to this object goes with it.
  stop_ = true;
  if (read_) read_->waitForFinished();
}

std::string ProjectAges::Stamp() const {
  // A job writes to the log beside the database first; a new database replaces the file.
  return FileStamp(factsPath_) + "|" + FileStamp(factsPath_ + "-wal");
}

void ProjectAges::Want(const TileRange& visible) {
  if (visible.Count() == 0) return wanted_.reset();
  wanted_ = visible;
  if (reading_) return;  // the read under way looks again when it ends
  if (!current_ || stale_ || !current_->Covers(visible)) Start();
}

void ProjectAges::FollowFile() {
  if (Stamp() == stamp_) return;
  stale_ = true;
  if (!reading_ && wanted_) Start();
}

void ProjectAges::Start() {
  if (!wanted_) return;
  reading_ = true;
  stale_ = false;
  ++reads_;
  stamp_ = Stamp();
  const TileRange range = Grown(*wanted_, range_, kMargin);
  read_ = QtConcurrent::run(&pool_, [this, range] {
    auto read = std::make_shared<const AgeSnapshot>(ReadAges(factsPath_, folder_, range, &stop_));
    if (stop_) return;
    QMetaObject::invokeMethod(this, [this, read] { Finished(read); }, Qt::QueuedConnection);
  });
}

void ProjectAges::Finished(std::shared_ptr<const AgeSnapshot> read) {
  reading_ = false;
  current_ = std::move(read);
  // The view moved on, or the database changed, while this read was under way.
  if (wanted_ && (stale_ || !current_->Covers(*wanted_))) Start();
  if (onRead) onRead();
}

}  // namespace quorvane
