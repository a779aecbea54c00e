/*
 * Converts resampling kinds to and from their lower-case words; parsing lowers the input and
 * compares it with each kind's name in turn.
 */
#include "warp/Resampling.h"

#include <algorithm>
#include <cctype>

namespace quorvane {

const char* ResamplingName(Resampling r) {
  switch (r) {
    case Resampling::Nearest: return "nearest";
    case Resampling::Bilinear: return "bilinear";
    case Resampling::Cubic: return "cubic";
    case Resampling::Lanczos: return "lanczos";
    case Resampling::Average: return "average";
  }
  // Reached only for a value outside the enumeration.
  return "bilinear";
}

std::optional<Resampling> ParseResampling(const std::string& word) {
  std::string lower = word;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (Resampling r : kAllResamplings)
    if (lower == ResamplingName(r)) return r;
  return std::nullopt;
}

}  // namespace quorvane
