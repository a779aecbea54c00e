#pragma once
#include "facts/TileFactsStore.h"
#include "job/KeptSource.h"
#include "workers/TileDonor.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane {

// The other projects of a save folder that fetched their tiles from the same source at the
// same zoom, found through their tile facts databases: a job takes a tile one of them holds
// (fresh enough) instead of asking the source for it again. A hard link where the file
// system allows, else a copy. Nothing is scanned: a project without a database gives
// nothing, and a database or file that cannot be read is passed over.
class SharedTiles : public TileDonor {
public:
  struct Scope {
    std::string SavePath;         // the job's folder, ending in "/"
    std::string ProjectFileName;  // the job's own project, never a donor
    int Zoom = 0;
    KeptSource Source;            // Address (and MatrixIds) compared, credentials aside
    long long MaxAgeSeconds = 0;  // a donor's tile fetched longer ago is fetched again; 0: any age
  };
  // The donors for a job of scope; nullptr when the folder has none.
  static std::shared_ptr<SharedTiles> Find(const Scope& scope);

  std::optional<Given> Give(const Tile& t, const std::string& target) override;

  // The donors' project file names, in the order they are asked.
  std::vector<std::string> Donors() const;

  // For tests: every link refused, as on a file system without hard links.
  void RefuseLinks(bool refuse) { refuseLinks_ = refuse; }

private:
  // A connection is one thread's: each worker takes an idle one (or opens one more) per look.
  struct Donor {
    std::string ProjectFileName;
    std::string TileFolder;
    std::string FactsPath;
    std::mutex Mutex;
    std::vector<std::unique_ptr<TileFactsStore>> Idle;
    bool Broken = false;
  };

  explicit SharedTiles(const Scope& scope) : scope_(scope) {}
  std::optional<TileFacts> Lookup(Donor& d, int x, int y);

  Scope scope_;
  std::vector<std::unique_ptr<Donor>> donors_;
  bool refuseLinks_ = false;
};

}  // namespace quorvane
