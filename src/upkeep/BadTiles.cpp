/*
 * Finds the places of a tile range whose files are not whole tiles. CountTileStates reads only the
 * folder's entries and tallies each matching file with InspectTile. When the range is small
 * enough, it also marks stored places in a WholePlaces bitmap, and places with no file are counted
 * as missing by subtraction. BadTileFinder walks the range column by column, skipping places
 * outside the coverage or marked whole. FindBadTiles chains the count and the walk to list the bad
 * places.
 */
#include "upkeep/BadTiles.h"

#include "platform/Errors.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <cerrno>
#include <dirent.h>

namespace quorvane {


BadTileFinder::BadTileFinder(std::string tileFolder, const TileRange& range, std::string blank,
                             const std::atomic<bool>* stop, const std::atomic<bool>* alsoStop,
                             std::shared_ptr<const TileCoverage> coverage,
                             std::shared_ptr<const WholePlaces> whole)
    : folder_(std::move(tileFolder)),
      range_(range),
      blank_(std::move(blank)),
      stop_(stop),
      alsoStop_(alsoStop),
      coverage_(std::move(coverage)),
      whole_(std::move(whole)),
      x_(range.MinX),
      y_(range.MinY) {}

std::optional<std::pair<int, int>> BadTileFinder::NextPlace() {
  if (range_.Count() <= 0) return std::nullopt;
  while (x_ <= range_.MaxX) {
    // Each place is a stat: the flag is looked at far more often than every 50 ms.
    if ((stop_ && stop_->load(std::memory_order_relaxed)) ||
        (alsoStop_ && alsoStop_->load(std::memory_order_relaxed))) {
      stopped_ = true;
      return std::nullopt;
    }
    const int x = int(x_), y = int(y_);
    // The cursor moves on before the place is judged, so a place that is skipped or returned is
    // never visited again; y runs MinY..MaxY before x advances. For example, x 3..4 and y 7..8
    // yields (3,7), (3,8), (4,7), (4,8).
    if (++y_ > range_.MaxY) {
      y_ = range_.MinY;
      ++x_;
    }
    if (coverage_ && !coverage_->Contains({coverage_->Zoom(), x, y})) continue;
    // looked_ counts every place inside the coverage, including those passed over as whole, so it
    // follows progress through the project's places rather than through files opened.
    ++looked_;
    if (whole_ && whole_->Marked(x, y)) continue;
    return std::pair{x, y};
  }
  return std::nullopt;
}

BadTile BadTileFinder::Look(int x, int y) const {
  BadTile t;
  t.X = x;
  t.Y = y;
  t.State = InspectTile(TileFileName(folder_, x, y), blank_, &t.Bytes);
  return t;
}

std::optional<BadTile> BadTileFinder::Next() {
  while (const auto place = NextPlace()) {
    const BadTile t = Look(place->first, place->second);
    if (t.State != TileState::Stored) return t;
  }
  return std::nullopt;
}

namespace {

void Count(RepairFindings& f, TileState state, long long size) {
  f.Tally.Add(state);
  f.Bytes += size;
}

// Place by place, for a folder whose entries cannot be listed (one that may be searched
// but not read): slow for a large range, but in flat memory and stopped at once.
RepairFindings CountByPlaces(const std::string& tileFolder, const TileRange& range,
                             const std::string& blank, const std::atomic<bool>* stop,
                             const TileCoverage* coverage) {
  RepairFindings f;
  for (long long x = range.MinX; x <= range.MaxX; ++x)
    for (long long y = range.MinY; y <= range.MaxY; ++y) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        f.Stopped = true;
        return f;
      }
      if (coverage && !coverage->Contains({coverage->Zoom(), int(x), int(y)})) continue;
      long long size = 0;
      Count(f, InspectTile(TileFileName(tileFolder, int(x), int(y)), blank, &size), size);
    }
  return f;
}

}  // namespace

RepairFindings CountTileStates(const std::string& tileFolder, const TileRange& range,
                               const std::string& blank, const std::atomic<bool>* stop,
                               const std::shared_ptr<const TileCoverage>& coverage) {
  RepairFindings f;
  const long long places = coverage ? coverage->CountIn(range) : range.Count();
  std::shared_ptr<WholePlaces> whole;
  // An empty range, or one above kMaxPlaces, keeps no bitmap and Whole stays null; the walk that
  // follows then opens every place.
  if (range.Count() > 0 && range.Count() <= WholePlaces::kMaxPlaces) whole = std::make_shared<WholePlaces>(range);
  DIR* dir = opendir(tileFolder.c_str());
  if (!dir) {
    // No folder: every place is missing, as a look at each would find.
    if (errno == ENOENT || errno == ENOTDIR) {
      f.Tally.Missing = places;
      return f;
    }
    return CountByPlaces(tileFolder, range, blank, stop, coverage.get());
  }
  while (const dirent* e = readdir(dir)) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      f.Stopped = true;
      break;
    }
    int x = 0, y = 0;
    if (!ParseTileFileName(e->d_name, x, y) || x < range.MinX || x > range.MaxX ||
        y < range.MinY || y > range.MaxY || (coverage && !coverage->Contains({coverage->Zoom(), x, y})))
      continue;
    long long size = 0;
    const TileState state = InspectTile(tileFolder + e->d_name, blank, &size);
    if (state == TileState::Missing) continue;  // a folder, or gone since the listing
    Count(f, state, size);
    if (whole && state == TileState::Stored) whole->Mark(x, y);
  }
  closedir(dir);
  // A stopped listing returns with Missing at 0 and Whole null, because places not yet listed
  // cannot be told apart from missing ones.
  if (f.Stopped) return f;
  // Places without a tallied file are missing: 100 places with 60 files tallied gives 40 missing.
  f.Tally.Missing = places - f.Tally.Total();
  f.Whole = std::move(whole);
  return f;
}

RepairFindings FindBadTiles(const std::string& tileFolder, const TileRange& range,
                            const std::string& blank, const std::atomic<bool>* stop,
                            bool keepList, const std::shared_ptr<const TileCoverage>& coverage) {
  if (!keepList) return CountTileStates(tileFolder, range, blank, stop, coverage);
  RepairFindings f = CountTileStates(tileFolder, range, blank, stop, coverage);
  if (f.Stopped) return f;
  // The count's Whole lets the walk pass over stored places, so only the files of non-whole places
  // are opened a second time.
  BadTileFinder finder(tileFolder, range, blank, stop, nullptr, coverage, f.Whole);
  while (const auto t = finder.Next()) f.Bad.emplace_back(t->X, t->Y);
  f.Stopped = finder.Stopped();
  return f;
}

}  // namespace quorvane
