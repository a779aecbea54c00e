#pragma once
#include "facts/TileFacts.h"
#include "tiles/Tile.h"

#include <optional>
#include <string>

namespace quorvane {

// Where a job finds a tile another project already holds, before asking the source for it.
class TileDonor {
public:
  virtual ~TileDonor() = default;
  // When some other project holds tile t (same source, fresh enough), puts it in place at
  // target (a hard link where the file system allows, else a copy; atomically, replacing
  // nothing but a missing or partial file) and answers its facts and the project's name;
  // nothing otherwise. Any thread.
  struct Given {
    TileFacts Facts;
    std::string From;  // the project file's name it came from
  };
  virtual std::optional<Given> Give(const Tile& t, const std::string& target) = 0;
};

}  // namespace quorvane
