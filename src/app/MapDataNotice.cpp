/*
 * Shows a status-bar label while the map data file is missing, polling on a timer that stops once
 * the file appears.
 */
#include "app/MapDataNotice.h"

#include "settings/ProgramFiles.h"
#include "platform/Texts.h"

#include <QTimer>
#include <unistd.h>

namespace quorvane {

MapDataNotice::MapDataNotice(const std::string& programFolder, QWidget* parent, int checkEveryMs)
    : QLabel(QTr("MapDataNotice", kMapDataPendingNotice), parent),
      mapDataPath_(MapDataPath(programFolder)), timer_(new QTimer(this)) {
  timer_->setInterval(checkEveryMs);
  connect(timer_, &QTimer::timeout, this, [this] { Check(); });
  // Checked at once, so a file already there never shows the label or starts the timer.
  Check();
}

void MapDataNotice::Check() {
  // F_OK asks only whether the path exists.
  const bool waiting = access(mapDataPath_.c_str(), F_OK) != 0;
  setVisible(waiting);
  if (waiting && !timer_->isActive()) timer_->start();
  if (!waiting) timer_->stop();
}

}  // namespace quorvane
