#include "workers/WalkShare.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace quorvane {

namespace {

long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Column u (from the range's first) holds number u * rows + c0 in a row; it falls to index
// when u * rows = index - c0 (mod count). The residue of u * rows repeats every period
// columns, so for each wanted residue one column offset below period answers (or none).
class Residues {
public:
  Residues(long long rows, int count) : count_(count) {
    const long long step = rows % count;
    period_ = count / std::gcd(step, (long long)count);
    offset_.assign(size_t(count), -1);
    for (long long u = 0; u < period_; ++u) {
      const size_t r = size_t(u * step % count);
      if (offset_[r] < 0) offset_[r] = u;
    }
  }
  // The first column offset (below period) whose tile of the row falls to index; -1: none.
  long long First(long long c0, int index) const {
    const long long want = ((index - c0) % count_ + count_) % count_;
    return offset_[size_t(want)];
  }
  long long Period() const { return period_; }

private:
  int count_;
  long long period_ = 1;
  std::vector<long long> offset_;
};

// Calls f(y, ua, ub): the columns ua..ub (offsets from the range's first) of row y that the
// coverage holds, clipped to the range.
template <class F>
void ForEachRun(const TileRange& r, const TileCoverage& c, F f) {
  for (int y = std::max(r.MinY, c.MinRow()); y <= std::min(r.MaxY, c.MaxRow()); ++y)
    for (const ColumnRun& run : c.Row(y)) {
      const int a = std::max(run.First, r.MinX), b = std::min(run.Last, r.MaxX);
      if (a <= b) f(y, (long long)a - r.MinX, (long long)b - r.MinX);
    }
}

}  // namespace

long long ShareCount(const TileRange& r, const TileCoverage* coverage, int index, int count, long long upTo) {
  if (count <= 0 || r.Count() <= 0 || upTo <= 0) return 0;
  if (!coverage) {
    const long long n = std::min(upTo, r.Count());
    if (index == 0) return n / count;
    return n >= index ? (n - index) / count + 1 : 0;
  }
  const long long rows = r.Rows();
  const Residues residues(rows, count);
  const long long p = residues.Period();
  long long n = 0;
  ForEachRun(r, *coverage, [&](int y, long long ua, long long ub) {
    const long long c0 = (long long)y - r.MinY + 1;
    // Numbers up to upTo: u * rows + c0 <= upTo.
    if (upTo < c0) return;
    ub = std::min(ub, (upTo - c0) / rows);
    const long long s = residues.First(c0, index);
    if (s < 0 || ua > ub) return;
    n += FloorDiv(ub - s, p) - FloorDiv(ua - 1 - s, p);
  });
  return n;
}

long long LastOfShare(const TileRange& r, const TileCoverage* coverage, int index, int count) {
  if (count <= 0 || r.Count() <= 0) return 0;
  const long long total = r.Count();
  if (!coverage) {
    if (index == 0) return total - total % count;
    if (total < index) return 0;
    return index + (total - index) / count * count;
  }
  const long long rows = r.Rows();
  const Residues residues(rows, count);
  const long long p = residues.Period();
  long long last = 0;
  ForEachRun(r, *coverage, [&](int y, long long ua, long long ub) {
    const long long c0 = (long long)y - r.MinY + 1;
    const long long s = residues.First(c0, index);
    if (s < 0) return;
    const long long u = ub - ((ub - s) % p + p) % p;
    if (u >= ua) last = std::max(last, u * rows + c0);
  });
  return last;
}

}  // namespace quorvane
