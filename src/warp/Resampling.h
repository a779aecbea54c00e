#pragma once
#include <optional>
#include <string>

namespace quorvane {

// How the warp makes a pixel from the source pixels around it (GDAL's kernels).
enum class Resampling { Nearest, Bilinear, Cubic, Lanczos, Average };

// Imagery looks best bilinear: smooth, without the blocks of nearest or the halos cubic and
// lanczos draw along sharp edges.
inline constexpr Resampling kDefaultResampling = Resampling::Bilinear;

// "nearest", "bilinear", "cubic", "lanczos", "average": the command line's words, as
// gdalwarp's -r names them.
const char* ResamplingName(Resampling r);
// Any case; nothing for another word.
std::optional<Resampling> ParseResampling(const std::string& word);
// All of them, in the order above.
inline constexpr Resampling kAllResamplings[] = {Resampling::Nearest, Resampling::Bilinear,
                                                 Resampling::Cubic, Resampling::Lanczos,
                                                 Resampling::Average};

}  // namespace quorvane
