#include "upkeep/ProjectFactsScan.h"

#include "facts/TileFactsStore.h"
#include "run/RunTally.h"
#include "run/BlockLog.h"
#include "project/JobLog.h"
#include "project/KeptSource.h"
#include "project/ProjectAtWork.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/FolderLock.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

// Rows written or removed per transaction, and read per page.
constexpr size_t kBatch = 2000;
constexpr int kPageRows = 5000;

using Place = std::pair<int, int>;

// The places of the project that have a file in the folder, sorted as the database orders
// its rows. Only names: nothing is read yet.
std::vector<Place> FolderPlaces(const std::string& folder, const TileRange& range, const TileCoverage* coverage,
                                const std::atomic<bool>* stop, bool& stopped) {
  std::vector<Place> places;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return places;
  while (const dirent* e = readdir(dir)) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      stopped = true;
      break;
    }
    int x = 0, y = 0;
    if (!ParseTileFileName(e->d_name, x, y) || x < range.MinX || x > range.MaxX || y < range.MinY ||
        y > range.MaxY || (coverage && !coverage->Contains({coverage->Zoom(), x, y})))
      continue;
    places.emplace_back(x, y);
  }
  closedir(dir);
  std::sort(places.begin(), places.end());
  return places;
}

// The facts a whole tile's file gives without a request; nothing for a place that holds no
// whole tile (missing, empty, the blank picture, damaged).
std::optional<TileFacts> FileFacts(const std::string& path, const std::string& blank, const TileTagPlace& place) {
  long long size = 0;
  if (InspectTile(path, blank, &size) != TileState::Stored) return std::nullopt;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  std::string bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const Exception&) {
    return std::nullopt;
  }
  TileFacts f;
  f.Fetched = (long long)st.st_mtime;
  f.Size = (long long)bytes.size();
  f.Hash = ContentHash(bytes);
  // The validators the file was stored with (facts a kill lost): a refresh asks conditionally.
  TakeTileFileTag(path, place, f);
  return f;
}

// The file at path was written after its facts were: replaced by hand or by another program.
bool ChangedSince(const std::string& path, const TileFacts& known) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return true;
  return (long long)st.st_size != known.Size || (long long)st.st_mtime > known.Fetched;
}

}  // namespace

std::string TidySummaryLine(const TidyResult& r) {
  const TidyFindings& f = r.Found;
  std::string line = "整理結束: 新增 " + std::to_string(f.Added) + ", 更新 " + std::to_string(f.Renewed) +
                     ", 移除 " + std::to_string(f.Removed) + ", 原有 " + std::to_string(f.Known);
  if (r.Tally.Stopped) line += " (被用戶中止)";
  return line;
}

TidyResult TidyFolderFacts(TileFactsStore& store, const std::string& tileFolder, const TileRange& range,
                           const TileCoverage* coverage, const std::string& blank,
                           const std::atomic<bool>* stop) {
  TidyResult result;
  // The zoom and source the database was last written for: a file's tag counts only when
  // it names them.
  const int zoom = StrToIntDef(store.Meta(kFactsZoomKey), -1);
  const std::string source = store.Meta(kFactsSourceKey);
  bool stopped = false;
  const std::vector<Place> files = FolderPlaces(tileFolder, range, coverage, stop, stopped);
  std::vector<TileFactsRow> put;
  std::vector<Place> gone;
  const auto flush = [&](bool all) {
    if (all || gone.size() >= kBatch) {
      store.Remove(gone);
      gone.clear();
    }
    if (all || put.size() >= kBatch) {
      store.Put(put);
      put.clear();
    }
  };
  // A sorted merge of the folder's names with the database's rows, page by page: each
  // page is read whole before anything is written, and what is written lies before it.
  std::vector<TileFactsRow> page;
  size_t at = 0;
  bool moreRows = true;
  Place after{INT_MIN, INT_MIN};
  const auto nextRow = [&]() -> const TileFactsRow* {
    if (at == page.size() && moreRows) {
      page = store.Page(after.first, after.second, kPageRows);
      at = 0;
      moreRows = int(page.size()) == kPageRows;
      if (!page.empty()) after = {page.back().X, page.back().Y};
    }
    return at < page.size() ? &page[at] : nullptr;
  };
  size_t f = 0;
  while (!stopped) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      stopped = true;
      break;
    }
    const TileFactsRow* row = nextRow();
    const bool haveFile = f < files.size();
    if (!row && !haveFile) break;
    if (row && (!haveFile || Place{row->X, row->Y} < files[f])) {
      // Facts of a place with no file of the project's (deleted, or outside its shape).
      gone.emplace_back(row->X, row->Y);
      ++result.Found.Removed;
      ++at;
    } else {
      const Place place = files[f++];
      const std::string path = TileFileName(tileFolder, place.first, place.second);
      const bool known = row && Place{row->X, row->Y} == place;
      if (known) {
        const TileFacts facts = row->Facts;
        ++at;
        if (!ChangedSince(path, facts) && InspectTile(path, blank) == TileState::Stored) {
          ++result.Found.Known;
        } else if (std::optional<TileFacts> now = FileFacts(path, blank, {zoom, place.first, place.second, source})) {
          // Written again with the same bytes (a copied folder, a tile replaced just after
          // its facts were taken): what the server said of them still holds.
          if (!facts.Hash.empty() && now->Size == facts.Size && now->Hash == facts.Hash) {
            ++result.Found.Known;
          } else {
            put.push_back({place.first, place.second, std::move(*now)});
            ++result.Found.Renewed;
          }
        } else {
          gone.push_back(place);
          ++result.Found.Removed;
        }
      } else if (std::optional<TileFacts> now = FileFacts(path, blank, {zoom, place.first, place.second, source})) {
        put.push_back({place.first, place.second, std::move(*now)});
        ++result.Found.Added;
      }
    }
    flush(false);
  }
  flush(true);
  result.Tally.Stopped = stopped;
  return result;
}

Result<TidyResult> TidyProjectFacts(const std::string& projectPath, const std::atomic<bool>* stop,
                                    const ReportFn& report) {
  // A job or repair at work on these tiles writes the same database: nothing is done.
  Result<ProjectAtWork> taken = TakeProject(projectPath, nullptr);
  if (!taken) return taken.error();
  const ProjectInfo& project = taken->Project;
  const std::string tileFolder = taken->TileFolder();
  const std::shared_ptr<const TileCoverage>& coverage = taken->Coverage;
  const std::string& blank = taken->Blank;

  const std::string factsPath = project.Names.FactsPath();
  Result<std::unique_ptr<TileFactsStore>> opened = OpenOrReplaceDamaged(factsPath);
  if (!opened) return opened.error();
  std::unique_ptr<TileFactsStore> store = std::move(*opened);

  BlockLog log(project.Names.LogPath(), report);
  log.Begin("整理開始...");
  log.Add("圖塊資料庫: " + project.Names.FactsPath());

  TidyResult result;
  std::string failure;
  // A file broken inside opens fine and fails at the first broken page: it is moved aside
  // and the facts gathered anew from the files, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    failure.clear();
    try {
      store->SetMeta(kFactsZoomKey, std::to_string(project.Zoom));
      // A project made before it kept its source: the source stays unsaid.
      if (store->Meta(kFactsSourceKey).empty())
        if (const std::optional<KeptSource> kept = ReadProjectSource(projectPath); kept && !kept->Address.empty())
          store->SetMeta(kFactsSourceKey, AddressWithoutCredentials(kept->Address));

      result = TidyFolderFacts(*store, tileFolder, project.Range, coverage.get(), blank, stop);
      break;
    } catch (const Exception& e) {
      failure = e.Message();
    }
    if (attempt > 0 || !store->Damaged()) break;
    store.reset();
    if (!ReplaceDamaged(factsPath)) break;
    log.Add("圖塊資料庫已損壞, 移至 " + factsPath + ".damaged");
    opened = TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadWrite);
    if (!opened) {
      failure = opened.error().Message;
      break;
    }
    store = std::move(*opened);
    result = TidyResult{};
  }
  if (!failure.empty()) log.Add(failure);
  if (const Result<void> saved = log.End(TidySummaryLine(result)); !saved) return saved.error();
  if (!failure.empty()) return Problem{failure};
  return result;
}

}  // namespace quorvane
