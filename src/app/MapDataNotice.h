#pragma once
#include <QLabel>
#include <string>

class QTimer;

namespace quorvane {

inline constexpr const char* kMapDataPendingNotice =
    QT_TRANSLATE_NOOP("MapDataNotice", "地圖資料製作中: 內建圖磚服務暫時只顯示世界圖片");

// A note for the status bar while the map data beside the program is still being made (a
// first build makes it after the programs, which already run): the tile service shows the
// world picture alone until then. Looks again every few seconds and hides for good once the
// data is there.
class MapDataNotice : public QLabel {
public:
  explicit MapDataNotice(const std::string& programFolder, QWidget* parent = nullptr,
                         int checkEveryMs = 3000);

private:
  void Check();

  std::string mapDataPath_;
  QTimer* timer_;
};

}  // namespace quorvane
