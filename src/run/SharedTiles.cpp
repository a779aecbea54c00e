#include "run/SharedTiles.h"

#include "project/JobNames.h"
#include "project/ProjectOpen.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileFileRead.h"
#include "tiles/WholePicture.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool SameAddress(const std::string& a, const std::string& b) {
  return AddressWithoutCredentials(a) == AddressWithoutCredentials(b);
}

// The project files of a folder, in name order so the first donor asked is always the same.
std::vector<std::string> ProjectFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (EndsWith(name, kProjectExtension)) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// How far a row's time may lie ahead of the clock (a clock set back a little).
constexpr long long kClockSlackSeconds = 24 * 3600;

}  // namespace

std::shared_ptr<SharedTiles> SharedTiles::Make(const Scope& scope) {
  return std::shared_ptr<SharedTiles>(new SharedTiles(scope));
}

std::shared_ptr<SharedTiles> SharedTiles::Find(const Scope& scope) {
  auto shared = Make(scope);
  if (shared->Donors().empty()) return nullptr;
  return shared;
}

void SharedTiles::Search() {
  const Scope& scope = scope_;
  for (const std::string& name : ProjectFilesIn(scope.SavePath)) {
    if (name == scope.ProjectFileName) continue;
    const JobNames names = DeriveNames(scope.SavePath, name);
    if (!FileExists(names.FactsPath())) continue;
    const std::string path = names.ProjectPath();
    const auto project = OpenProject(path);
    if (!project || project->Zoom != scope.Zoom) continue;
    // A project that keeps no source was fetched from whatever was chosen then: unknown.
    const auto source = ReadProjectSource(path);
    if (!source || !SameAddress(source->Address, scope.Source.Address) ||
        source->MatrixIds != scope.Source.MatrixIds)
      continue;
    // The same column and row of another grid is another place; a grid that cannot be read
    // is no one's.
    const Result<TileMatrixSet> grid = ReadProjectGrid(path);
    if (!grid || *grid != scope.Source.Grid) continue;
    auto store = TileFactsStore::Open(names.FactsPath(), TileFactsStore::Mode::ReadOnly);
    if (!store) continue;
    try {
      // The database says what it was written for; one left by an older project of the
      // same name (another zoom or source) gives nothing.
      const std::string zoom = (*store)->Meta(kFactsZoomKey);
      const std::string address = (*store)->Meta(kFactsSourceKey);
      if (!zoom.empty() && zoom != std::to_string(scope.Zoom)) continue;
      if (!address.empty() && !SameAddress(address, scope.Source.Address)) continue;
    } catch (const std::exception&) {
      continue;
    }
    auto d = std::make_unique<Donor>();
    d->ProjectFileName = name;
    d->TileFolder = names.TileFolder();
    d->Store = std::move(*store);
    donors_.push_back(std::move(d));
  }
}

void SharedTiles::SearchOnce() {
  std::call_once(searchOnce_, [this] {
    try {
      Search();
    } catch (const std::exception&) {
      // What was found so far is kept; a folder that cannot be read gives nothing more.
    }
    searched_ = true;
  });
}

std::vector<std::string> SharedTiles::Donors() {
  SearchOnce();
  std::vector<std::string> names;
  for (const auto& d : donors_) names.push_back(d->ProjectFileName);
  return names;
}

std::optional<TileFacts> SharedTiles::Lookup(Donor& d, int x, int y) {
  const std::lock_guard lock(d.Mutex);
  if (!d.Store) return std::nullopt;
  try {
    return d.Store->Get(x, y);
  } catch (const std::exception&) {
    // A database that fails a read is not asked again during this job.
    d.Store.reset();
    return std::nullopt;
  }
}

std::optional<TileDonor::Given> SharedTiles::Give(const Tile& t, const std::string& target) {
  SearchOnce();
  const long long now = std::time(nullptr);
  for (const auto& d : donors_) {
    const auto facts = Lookup(*d, t.X, t.Y);
    if (!facts) continue;
    // A row from the future would never age nor look touched: not believed.
    if (facts->Fetched > now + kClockSlackSeconds) continue;
    if (scope_.MaxAgeSeconds > 0 && facts->Fetched < now - scope_.MaxAgeSeconds) continue;
    const std::string from = TileFileName(d->TileFolder, t.X, t.Y);
    // Only a regular file under its own name in the donor's folder (a symbolic link is never
    // followed), the one the row describes, and a whole picture: a hard link to any file of
    // the machine, or a file changed or cut since, is fetched instead.
    std::string bytes;
    FileIdentity read;
    if (ReadRegularFileNoFollow(from, bytes, kMaxTileFileBytes, &read) != ReadResult::Ok) continue;
    if ((long long)bytes.size() != facts->Size || !IsWholePicture(bytes)) continue;
    const std::string hash = ContentHash(bytes);
    if (!facts->Hash.empty() && hash != facts->Hash) continue;
    Given given{*facts, d->ProjectFileName};
    given.Facts.Hash = hash;  // a row without one gets the hash of the bytes checked
    const LinkOutcome linked = refuseLinks_ ? LinkOutcome::Refused : LinkFile(from, target);
    if (linked == LinkOutcome::Linked) {
      // Another file put under the donor's name since the read is not what was checked.
      if (IdentityOf(target) == read) return given;
      unlink(target.c_str());
      continue;
    }
    if (linked == LinkOutcome::Failed) continue;
    if (!StoreFile(target, bytes, true)) continue;
    // The copy keeps the donor's time, so it never looks newer than its facts.
    struct stat st;
    if (lstat(from.c_str(), &st) == 0) {
      const timespec times[2] = {st.st_atim, st.st_mtim};
      utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
    return given;
  }
  return std::nullopt;
}

}  // namespace quorvane
