// The warped tiles' caches in-process: which files a warp reads, with the answers and the
// decoded tiles kept or not.
#include "GridProjects.h"
#include "WarpedTiles.h"

#include "grid/GridProjection.h"
#include "warp/WarpLevels.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

using namespace quorvane;
using namespace quorvane::tileserver;

namespace {

using Place = std::pair<int, int>;

// Two by two JPEG tiles of a UTM grid (512 pixels a side) around Taipei, read through
// counters; a tile's version is part of its stamp.
class CountedTiles {
public:
  CountedTiles() {
    grid_ = UtmGrid();
    const auto projection = GridProjection::Make(grid_.Grid.Crs).value();
    GridPoint at;
    EXPECT_TRUE(projection->ToGrid({121.52, 25.04}, at));
    const int x = int(std::floor(grid_.Grid.ColumnAt(grid_.Level, at.X)));
    const int y = int(std::floor(grid_.Grid.RowAt(grid_.Level, at.Y)));
    range_ = {x, x + 1, y - 1, y};
    for (int i = x; i <= x + 1; ++i)
      for (int j = y - 1; j <= y; ++j) version_[{i, j}] = 0;
  }

  GridTiles Tiles() {
    GridTiles t;
    t.Grid = grid_.Grid;
    t.Level = grid_.Level;
    t.Range = range_;
    t.Read = [this](int x, int y) {
      std::lock_guard lock(mutex_);
      reads_.insert({x, y});
      return std::make_shared<const std::string>(Picture(version_.at({x, y}) * 7 + x - range_.MinX + 2 * (y - range_.MinY)));
    };
    t.Stamp = [this](int x, int y, bool& settled) {
      std::lock_guard lock(mutex_);
      settled = true;
      return std::to_string(x) + "_" + std::to_string(y) + "|" + std::to_string(version_.at({x, y}));
    };
    return t;
  }

  std::set<Place> TakeReads() {
    std::lock_guard lock(mutex_);
    return std::exchange(reads_, {});
  }
  void Change(const Place& p) {
    std::lock_guard lock(mutex_);
    ++version_.at(p);
  }
  const TileRange& range() const { return range_; }
  const ProjectGrid& grid() const { return grid_; }

  // The project's tiles a Web Mercator tile's warp needs.
  std::set<Place> Needed(const Tile& tile) const {
    const auto warper = GridWarper::Make(grid_.Grid).value();
    const TileRange r = warper->SourceRange(grid_.Level, WebMercatorTileTarget(tile));
    std::set<Place> out;
    for (int x = std::max(r.MinX, range_.MinX); x <= std::min(r.MaxX, range_.MaxX); ++x)
      for (int y = std::max(r.MinY, range_.MinY); y <= std::min(r.MaxY, range_.MaxY); ++y) out.insert({x, y});
    return out;
  }

private:
  std::string Picture(int k) const {
    QImage image(512, 512, QImage::Format_RGB32);
    image.fill(QColor(30 + 20 * (k % 10), 200 - 15 * (k % 10), 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes.toStdString();
  }

  ProjectGrid grid_;
  TileRange range_;
  std::mutex mutex_;
  std::map<Place, int> version_;
  std::set<Place> reads_;
};

// A Web Mercator tile of the finest zoom over the middle of the tiles, and its neighbour
// to the east, which needs the same source tiles in part.
struct TwoTiles {
  Tile first, next;
};

TwoTiles Neighbours(const CountedTiles& c, const WarpedTiles& warped) {
  const auto projection = GridProjection::Make(c.grid().Grid.Crs).value();
  const LonLatPoint middle = *MiddleOf(*projection, c.grid().Grid, c.grid().Level, c.range());
  const int z = warped.MaxZoom();
  const Tile first{z, int((middle.Lon + 180) / 360 * (1 << z)),
                   int(Tile::RowFromNorthOf(
                       (long long)((1 - std::asinh(std::tan(middle.Lat * M_PI / 180)) / M_PI) / 2 * (1 << z)), z))};
  return {first, {z, first.X + 1, first.Y}};
}

TEST(WarpedTiles, AnswersAndDecodedTilesAreKeptWithinTheirBounds) {
  const struct {
    const char* why;
    size_t cacheBytes;
    bool answersKept, picturesKept;
  } cases[] = {
      {"nothing kept", 0, false, false},
      // A 512-pixel tile decoded takes a megabyte: only answers fit.
      {"answers only", 256 << 10, true, false},
      {"both", 64 << 20, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CountedTiles counted;
    WarpedTiles warped(counted.Tiles(), c.cacheBytes);
    const TwoTiles t = Neighbours(counted, warped);
    const std::set<Place> needFirst = counted.Needed(t.first), needNext = counted.Needed(t.next);
    ASSERT_FALSE(needFirst.empty());
    std::set<Place> shared;
    for (const Place& p : needNext)
      if (needFirst.count(p)) shared.insert(p);
    ASSERT_FALSE(shared.empty()) << "neighbours share a source tile";

    const WebTile a = warped.Picture(t.first);
    ASSERT_TRUE(a.Bytes);
    EXPECT_EQ(a.Type, "image/jpeg");
    EXPECT_EQ(counted.TakeReads(), needFirst);
    // The same tile again: from the answers, or warped anew from the files.
    const WebTile again = warped.Picture(t.first);
    ASSERT_TRUE(again.Bytes);
    EXPECT_EQ(*again.Bytes, *a.Bytes);
    EXPECT_EQ(counted.TakeReads(), c.answersKept ? std::set<Place>{} : needFirst);
    // The neighbour reads only what no warp decoded before, when decoded tiles are kept.
    ASSERT_TRUE(warped.Picture(t.next).Bytes);
    std::set<Place> unread;
    for (const Place& p : needNext)
      if (!c.picturesKept || !shared.count(p)) unread.insert(p);
    EXPECT_EQ(counted.TakeReads(), unread);
    // A changed file is another answer, read anew.
    counted.Change(*shared.begin());
    const WebTile changed = warped.Picture(t.first);
    ASSERT_TRUE(changed.Bytes);
    EXPECT_NE(*changed.Bytes, *a.Bytes);
    EXPECT_EQ(counted.TakeReads().count(*shared.begin()), 1u);
  }
}

// Beyond the zooms, outside the tiles, and where a warp would read too much, nothing is
// read at all.
TEST(WarpedTiles, NoTileIsAnsweredWithoutReadingAFile) {
  CountedTiles counted;
  WarpedTiles warped(counted.Tiles(), 64 << 20);
  const TwoTiles t = Neighbours(counted, warped);
  ASSERT_GT(warped.MinZoom(), 0);
  const int up = warped.MaxZoom() - (warped.MinZoom() - 1);
  const Tile coarse{warped.MinZoom() - 1, t.first.X >> up, t.first.Y >> up};
  const auto warper = GridWarper::Make(counted.grid().Grid).value();
  EXPECT_GT(warper->SourceRange(counted.grid().Level, WebMercatorTileTarget(coarse)).Count(), warped.MostSourceTiles());
  const struct {
    const char* why;
    Tile tile;
  } cases[] = {
      {"a zoom coarser than the first", coarse},
      {"a zoom finer than the last", {t.first.Zoom + 1, t.first.X * 2, t.first.Y * 2}},
      {"far west of the tiles", {t.first.Zoom, t.first.X - 40, t.first.Y}},
      {"far south of the tiles", {t.first.Zoom, t.first.X, t.first.Y - 40}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(warped.Picture(c.tile).Bytes) << c.why;
    EXPECT_TRUE(counted.TakeReads().empty()) << c.why;
  }
  EXPECT_TRUE(warped.Picture(t.first).Bytes) << "the tiles themselves are there";
}

}  // namespace
