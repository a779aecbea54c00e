#pragma once
#include "TileAges.h"
#include "tiles/TileRange.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

// The ages of an opened project's tiles around the view, read off the window's thread and
// kept until the view leaves what was read or the database changes. One read at a time;
// a read ends by telling onRead on the owner's thread. Owner's thread only.
class ProjectAges : public QObject {
public:
  // factsPath: the project's tile database; tileFolder ends in "/"; range: the project's.
  ProjectAges(std::string factsPath, std::string tileFolder, const TileRange& range);
  ~ProjectAges() override;

  // The project tiles the view shows (within the project's range): read unless the last
  // read holds them and the database has not changed since.
  void Want(const TileRange& visible);
  // Looks at the database's files: when they changed since the last read began (a job, a
  // repair or a refresh wrote to them), the wanted tiles are read again.
  void FollowFile();
  // What the last read found; null before the first one ends.
  std::shared_ptr<const AgeSnapshot> Current() const { return current_; }
  bool Reading() const { return reading_; }
  long long Reads() const { return reads_; }

  std::function<void()> onRead;

  // A read takes this share of the view's width and height more on each side, so that
  // a pan of a few tiles reads nothing.
  static constexpr double kMargin = 0.5;

private:
  void Start();
  void Finished(std::shared_ptr<const AgeSnapshot> read);
  std::string Stamp() const;

  const std::string factsPath_, folder_;
  const TileRange range_;
  std::optional<TileRange> wanted_;
  std::shared_ptr<const AgeSnapshot> current_;
  std::string stamp_;  // of the database's files when the last read began
  bool stale_ = false;
  bool reading_ = false;
  long long reads_ = 0;
  std::atomic<bool> stop_{false};
  // Declared last: a read ends before anything it uses goes.
  QThreadPool pool_;
  std::optional<QFuture<void>> read_;
};

}  // namespace quorvane
