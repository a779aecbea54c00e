#include "app/MapDataNotice.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <filesystem>

using namespace quorvane;

// The status bar's note stands while the map data beside the program is missing and goes
// once the data is there.
TEST(MapDataNotice, ShownWhileTheMapDataIsMissingAndGoneOnceItIsThere) {
  TempDir program;
  QWidget statusBar;
  MapDataNotice notice(program.path(), &statusBar, 20);
  EXPECT_FALSE(notice.isHidden());
  EXPECT_EQ(notice.text().toStdString(), kMapDataPendingNotice);

  std::filesystem::create_directory(program.file("mapdata"));
  WriteWholeFile(program.file("mapdata/map.gpkg"), "data");
  EXPECT_TRUE(QTest::qWaitFor([&] { return notice.isHidden(); }, 2000));
}

TEST(MapDataNotice, NotShownWhenTheMapDataIsThere) {
  TempDir program;
  std::filesystem::create_directory(program.file("mapdata"));
  WriteWholeFile(program.file("mapdata/map.gpkg"), "data");
  QWidget statusBar;
  MapDataNotice notice(program.path(), &statusBar);
  EXPECT_TRUE(notice.isHidden());
}
