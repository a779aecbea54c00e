#include "job/SharedTiles.h"

#include "job/JobNames.h"
#include "job/ProjectOpen.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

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

}  // namespace

std::shared_ptr<SharedTiles> SharedTiles::Find(const Scope& scope) {
  std::shared_ptr<SharedTiles> shared(new SharedTiles(scope));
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
    d->FactsPath = names.FactsPath();
    d->Idle.push_back(std::move(*store));
    shared->donors_.push_back(std::move(d));
  }
  if (shared->donors_.empty()) return nullptr;
  return shared;
}

std::vector<std::string> SharedTiles::Donors() const {
  std::vector<std::string> names;
  for (const auto& d : donors_) names.push_back(d->ProjectFileName);
  return names;
}

std::optional<TileFacts> SharedTiles::Lookup(Donor& d, int x, int y) {
  std::unique_ptr<TileFactsStore> store;
  {
    const std::lock_guard lock(d.Mutex);
    if (d.Broken) return std::nullopt;
    if (!d.Idle.empty()) {
      store = std::move(d.Idle.back());
      d.Idle.pop_back();
    }
  }
  if (!store) {
    // Every connection is in use by another worker: one more, kept for later.
    auto opened = TileFactsStore::Open(d.FactsPath, TileFactsStore::Mode::ReadOnly);
    if (!opened) {
      const std::lock_guard lock(d.Mutex);
      d.Broken = true;
      return std::nullopt;
    }
    store = std::move(*opened);
  }
  std::optional<TileFacts> facts;
  try {
    facts = store->Get(x, y);
  } catch (const std::exception&) {
    // A database that fails a read is not asked again during this job.
    const std::lock_guard lock(d.Mutex);
    d.Broken = true;
    return std::nullopt;
  }
  const std::lock_guard lock(d.Mutex);
  d.Idle.push_back(std::move(store));
  return facts;
}

std::optional<TileDonor::Given> SharedTiles::Give(const Tile& t, const std::string& target) {
  const long long now = std::time(nullptr);
  for (const auto& d : donors_) {
    const auto facts = Lookup(*d, t.X, t.Y);
    if (!facts) continue;
    if (scope_.MaxAgeSeconds > 0 && facts->Fetched < now - scope_.MaxAgeSeconds) continue;
    const std::string from = TileFileName(d->TileFolder, t.X, t.Y);
    struct stat st;
    // The file must be the one the row describes: a file changed or cut since is not given.
    if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != facts->Size) continue;
    const LinkOutcome linked = refuseLinks_ ? LinkOutcome::Refused : LinkFile(from, target);
    if (linked == LinkOutcome::Linked) return Given{*facts, d->ProjectFileName};
    if (linked == LinkOutcome::Failed) continue;
    std::string bytes;
    if (ReadRegularFile(from, bytes) != ReadResult::Ok || (long long)bytes.size() != facts->Size) continue;
    if (!facts->Hash.empty() && ContentHash(bytes) != facts->Hash) continue;
    if (StoreFile(target, bytes, true)) return Given{*facts, d->ProjectFileName};
  }
  return std::nullopt;
}

}  // namespace quorvane
