#pragma once
#include "facts/TileFactsStore.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane {

// The order a batch of facts goes to the database in. The table is kept in the order of the
// tiles' places, and a job's workers each walk that order, some ahead of others: rows written
// as they come land all over the pages near the slowest worker, and each batch rewrites those
// pages (a job wrote its database several times over). Rows are held back until every worker
// still recording has passed their place, then written in order: each page of the table is
// then written about once.

using FactsClock = std::chrono::steady_clock;
using FactsPlace = std::pair<int, int>;  // (x, y), the table's order

// Where each recording thread last recorded.
class RecorderFronts {
public:
  void Heard(std::thread::id who, FactsPlace at, FactsClock::time_point now);
  // The least of the places of the threads heard within quiet before now (a thread quiet
  // longer has ended or waits on a slow server: it no longer holds rows back); nullopt when
  // none was heard. Forgets the quiet ones.
  std::optional<FactsPlace> Least(FactsClock::time_point now, FactsClock::duration quiet);

private:
  struct Front {
    FactsPlace At;
    FactsClock::time_point When;
  };
  std::unordered_map<std::thread::id, Front> fronts_;
};

// A recorded row, when it came and its place among records and forgets.
struct HeldFacts {
  TileFactsRow Row;
  FactsClock::time_point Since;
  long long Order = 0;
};

// A place whose tile is gone, and its place among records and forgets.
struct ForgottenPlace {
  FactsPlace At;
  long long Order = 0;
};

// Rows waiting for their turn, in the table's order (a place recorded twice keeps both, the
// later after the earlier, so the later facts win).
class HeldRows {
public:
  void Add(std::vector<HeldFacts>& rows);  // takes them (rows is left empty)
  // Drops the rows recorded before their place was forgotten.
  void Drop(std::vector<ForgottenPlace> forgotten);
  // The rows now due, in order, taken out: all when everything is due (closing, or nothing
  // records any more: below is nullopt), else those at or before below, and all of them
  // once any row has waited longest or more than most rows are held. Rows at or before
  // below are due only once there are at least least of them or the oldest has waited
  // readyAge.
  struct Due {
    std::optional<FactsPlace> Below;
    bool All = false;
    FactsClock::time_point Now;
    FactsClock::duration ReadyAge, Longest;
    size_t Least = 0, Most = 0;
  };
  std::vector<TileFactsRow> Take(const Due& due);
  size_t Size() const { return rows_.size(); }
  void Clear() { rows_.clear(); }

private:
  std::vector<HeldFacts> rows_;  // sorted by place, stable
};

}  // namespace quorvane
