/*
 * Sorts stored tiles into four age classes and gathers, for a range of tiles, when each was
 * fetched, its size and its ETag. ReadAges first takes the rows of the project's facts database
 * that fall within the range. It then fills in each remaining place that has a regular file with
 * that file's modification time and size, marked FromFile. The snapshot's map is keyed by
 * PlaceKey, which Find uses to look a place up, and Covers tells whether a snapshot holds every
 * place of another range.
 */
#include "TileAges.h"
#include <QtGlobal>

#include "TilePalette.h"
#include "facts/TileFactsStore.h"
#include "platform/Errors.h"
#include "tiles/TileGrid.h"

#include <sys/stat.h>

namespace quorvane {

namespace {

constexpr long long kDay = 24 * 60 * 60;

}  // namespace

std::optional<TileAge> AgeOf(long long fetched, long long now) {
  if (fetched <= 0) return std::nullopt;
  // A fetch time ahead of now gives a negative age, which lands in Week. For example, a tile
  // fetched 10 days ago gives 864000 seconds: that is over 604800 but within 2592000, so it is
  // Month.
  const long long age = now - fetched;
  if (age <= 7 * kDay) return TileAge::Week;
  if (age <= 30 * kDay) return TileAge::Month;
  if (age <= 365 * kDay) return TileAge::Year;
  return TileAge::Older;
}

const char* AgeName(TileAge age) {
  switch (age) {
    case TileAge::Week:
      return QT_TRANSLATE_NOOP("TileAges", "一週內");
    case TileAge::Month:
      return QT_TRANSLATE_NOOP("TileAges", "一個月內");
    case TileAge::Year:
      return QT_TRANSLATE_NOOP("TileAges", "一年內");
    case TileAge::Older: break;
  }
  return QT_TRANSLATE_NOOP("TileAges", "更早");
}

QColor AgeColour(TileAge age) {
  switch (age) {
    case TileAge::Week: return palette::kAgeWeek;
    case TileAge::Month: return palette::kAgeMonth;
    case TileAge::Year: return palette::kAgeYear;
    case TileAge::Older: break;
  }
  return palette::kAgeOlder;
}

QColor AgeTint(TileAge age) {
  QColor c = AgeColour(age);
  c.setAlpha(palette::kAgeTintAlpha);
  return c;
}

const KnownAge* AgeSnapshot::Find(int x, int y) const {
  const auto it = Tiles.find(PlaceKey(x, y));
  return it == Tiles.end() ? nullptr : &it->second;
}

bool AgeSnapshot::Covers(const TileRange& r) const {
  // An empty range needs nothing. Any other range must lie inside Range, and a snapshot taken of
  // an empty range covers no non-empty one.
  return r.Count() == 0 || (r.MinX >= Range.MinX && r.MaxX <= Range.MaxX && r.MinY >= Range.MinY &&
                            r.MaxY <= Range.MaxY && Range.Count() > 0);
}

AgeSnapshot ReadAges(const std::string& factsPath, const std::string& tileFolder,
                     const TileRange& range, const std::atomic<bool>* stop) {
  AgeSnapshot s;
  s.Range = range;
  if (range.Count() == 0) return s;
  struct stat st{};
  // A project never run since the database came has none: its tiles are known by their files.
  if (::stat(factsPath.c_str(), &st) == 0) {
    try {
      const auto store = TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadOnly);
      if (!store) throw Exception(store.error().Message);
      for (TileFactsRow& row : (*store)->Within(range.MinX, range.MaxX, range.MinY, range.MaxY))
        s.Tiles[AgeSnapshot::PlaceKey(row.X, row.Y)] =
            KnownAge{row.Facts.Fetched, row.Facts.Size, std::move(row.Facts.ETag), false};
    } catch (const std::exception& e) {
      // The database is a cache: the map goes on with the files' own times.
      s.Tiles.clear();
      s.Problem = e.what();
    }
  }
  long long looked = 0;
  for (int x = range.MinX; x <= range.MaxX; ++x)
    for (int y = range.MinY; y <= range.MaxY; ++y) {
      // Stop is tested only on every 256th place, which keeps the atomic load off most iterations.
      // A stopped read returns the tiles found so far.
      if ((++looked & 0xFF) == 0 && stop && stop->load(std::memory_order_relaxed)) return s;
      const uint64_t key = AgeSnapshot::PlaceKey(x, y);
      // A place that has a database row keeps it; a file is only looked at for the other places.
      if (s.Tiles.count(key)) continue;
      // Only regular files count: a directory or other entry with a tile's name leaves the place
      // without an age.
      if (::stat(TileFileName(tileFolder, x, y).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        s.Tiles[key] = KnownAge{(long long)st.st_mtime, (long long)st.st_size, "", true};
    }
  return s;
}

}  // namespace quorvane
