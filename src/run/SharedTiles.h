#pragma once
#include "facts/TileFactsStore.h"
#include "project/KeptSource.h"
#include "workers/TileDonor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane {

// The other projects of a save folder that fetched their tiles from the same source at the
// same zoom, found through their tile facts databases: a job takes a tile one of them holds
// (fresh enough) instead of asking the source for it again. A hard link where the file
// system allows, else a copy. Nothing is scanned: a project without a database gives
// nothing, and a database or file that cannot be read is passed over. A donor's file is
// taken only when it is a regular file (no symbolic link) in the donor's own tile folder,
// of its row's size and hash (the hash computed for a row without one) and a whole picture.
class SharedTiles : public TileDonor {
public:
  struct Scope {
    std::string SavePath;         // the job's folder, ending in "/"
    std::string ProjectFileName;  // the job's own project, never a donor
    int Zoom = 0;
    KeptSource Source;            // Address (MatrixIds and Grid) compared, credentials aside
    long long MaxAgeSeconds = 0;  // a donor's tile fetched longer ago is fetched again; 0: any age
  };
  // Sharing for a job of scope, with nothing read yet: the folder is searched once, by the
  // first Give (a worker's thread), never by the thread that starts the job.
  static std::shared_ptr<SharedTiles> Make(const Scope& scope);
  // Made and searched at once; nullptr when the folder has no donor.
  static std::shared_ptr<SharedTiles> Find(const Scope& scope);

  std::optional<Given> Give(const Tile& t, const std::string& target) override;

  // Whether the search is done (Donors() then reads nothing).
  bool Searched() const { return searched_.load(); }
  // The donors' project file names, in the order they are asked (searches first if needed).
  std::vector<std::string> Donors();

  // For tests: every link refused, as on a file system without hard links.
  void RefuseLinks(bool refuse) { refuseLinks_ = refuse; }

private:
  // One read-only connection per donor, used by one worker at a time: a look-up by primary
  // key takes microseconds, so 64 workers queue shortly instead of each opening its own.
  struct Donor {
    std::string ProjectFileName;
    std::string TileFolder;
    std::mutex Mutex;
    std::unique_ptr<TileFactsStore> Store;  // null once a read failed
  };

  explicit SharedTiles(const Scope& scope) : scope_(scope) {}
  void Search();
  void SearchOnce();
  std::optional<TileFacts> Lookup(Donor& d, int x, int y);

  Scope scope_;
  std::once_flag searchOnce_;
  std::atomic<bool> searched_{false};
  std::vector<std::unique_ptr<Donor>> donors_;  // written once, inside the search
  bool refuseLinks_ = false;
};

}  // namespace quorvane
