#pragma once
#include <algorithm>
#include <cmath>

namespace quorvane::tileserver {

// Where one output pixel samples the world picture along one axis: the two picture pixels
// either side of it and the weight of the second.
struct Sample {
  int Lo, Hi;
  float Weight;  // of Hi
};

// North and south the picture ends.
inline Sample Clamped(double pos, int size) {
  pos = std::clamp(pos, 0.0, size - 1.0);
  int lo = static_cast<int>(pos);
  return {lo, std::min(lo + 1, size - 1), static_cast<float>(pos - lo)};
}

// East and west it goes round.
inline Sample Wrapped(double pos, int size) {
  double fl = std::floor(pos);
  int lo = static_cast<int>(fl) % size;
  if (lo < 0) lo += size;
  return {lo, (lo + 1) % size, static_cast<float>(pos - fl)};
}

}  // namespace quorvane::tileserver
