/*
 * Holds recorded fact rows back and hands them out in the table's (x, y) order. RecorderFronts
 * keeps each thread's last place and time, and Least gives the lowest place among those heard
 * recently, a value that can serve as Due::Below. HeldRows keeps its rows sorted by place, stably,
 * so of a place recorded twice the later row follows. Drop removes rows that a later forget undid,
 * and Take removes a leading run of due rows.
 */
#include "facts/FactsOrder.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace quorvane {

namespace {

FactsPlace PlaceOf(const TileFactsRow& r) { return {r.X, r.Y}; }

bool Before(const HeldFacts& a, const HeldFacts& b) { return PlaceOf(a.Row) < PlaceOf(b.Row); }

}  // namespace

void RecorderFronts::Heard(std::thread::id who, FactsPlace at, FactsClock::time_point now) {
  fronts_[who] = {at, now};
}

std::optional<FactsPlace> RecorderFronts::Least(FactsClock::time_point now, FactsClock::duration quiet) {
  std::optional<FactsPlace> least;
  for (auto i = fronts_.begin(); i != fronts_.end();) {
    if (now - i->second.When > quiet) {
      i = fronts_.erase(i);
      continue;
    }
    if (!least || i->second.At < *least) least = i->second.At;
    ++i;
  }
  return least;
}

void HeldRows::Add(std::vector<HeldFacts>& rows) {
  // The new rows came after every held one: sorted on their own, then merged behind equals.
  std::stable_sort(rows.begin(), rows.end(), Before);
  const size_t middle = rows_.size();
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  // inplace_merge is stable: among equal places the held rows stay before the new ones.
  std::inplace_merge(rows_.begin(), rows_.begin() + std::ptrdiff_t(middle), rows_.end(), Before);
  rows.clear();
}

void HeldRows::Drop(std::vector<ForgottenPlace> forgotten) {
  if (forgotten.empty() || rows_.empty()) return;
  // By place, the latest forget of a place last.
  std::sort(forgotten.begin(), forgotten.end(), [](const ForgottenPlace& a, const ForgottenPlace& b) {
    return std::tie(a.At, a.Order) < std::tie(b.At, b.Order);
  });
  std::erase_if(rows_, [&](const HeldFacts& h) {
    auto past = std::upper_bound(forgotten.begin(), forgotten.end(), PlaceOf(h.Row),
                                 [](const FactsPlace& p, const ForgottenPlace& f) { return p < f.At; });
    // past is the first forget beyond the row's place, so the one before it is the latest forget
    // at that place, if any. A row at (3,4) with Order 5 and forgets there with Orders 2 and 7 is
    // checked against 7 and dropped.
    return past != forgotten.begin() && std::prev(past)->At == PlaceOf(h.Row) && h.Order < std::prev(past)->Order;
  });
}

std::vector<TileFactsRow> HeldRows::Take(const Due& due) {
  size_t cut = rows_.size();
  bool all = due.All || !due.Below || rows_.size() > due.Most;
  if (!all) {
    for (const HeldFacts& h : rows_)
      if (due.Now - h.Since >= due.Longest) {
        all = true;
        break;
      }
  }
  if (!all) {
    cut = size_t(std::upper_bound(rows_.begin(), rows_.end(), *due.Below,
                                  [](const FactsPlace& p, const HeldFacts& h) { return p < PlaceOf(h.Row); }) -
                 rows_.begin());
    // With Least 500, 120 rows at or before Below and none older than ReadyAge, cut becomes 0 and
    // nothing is taken.
    bool ready = cut >= due.Least;
    for (size_t i = 0; i < cut && !ready; ++i) ready = due.Now - rows_[i].Since >= due.ReadyAge;
    if (!ready) cut = 0;
  }
  std::vector<TileFactsRow> taken;
  taken.reserve(cut);
  for (size_t i = 0; i < cut; ++i) taken.push_back(std::move(rows_[i].Row));
  rows_.erase(rows_.begin(), rows_.begin() + std::ptrdiff_t(cut));
  return taken;
}

}  // namespace quorvane
