/*
 * Fills, tests and halves Pixels windows. Each row is found through its own stride, so a window
 * inside a larger buffer works. Halving weights colours by alpha, so transparent white pixels do
 * not pull visible neighbours towards white.
 */
#include "warp/Pixels.h"

#include <cstring>

namespace quorvane {

void FillTransparent(const Pixels& p, int width, int height) {
  for (int y = 0; y < height; ++y) {
    std::memset(p.Rgb + size_t(y) * p.RgbStride, 255, size_t(width) * 3);
    std::memset(p.Alpha + size_t(y) * p.AlphaStride, 0, size_t(width));
  }
}

// Stops at the first alpha below 255, so a fully opaque picture costs a full scan.
bool HasClearPixels(const Pixels& p, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = p.Alpha + size_t(y) * p.AlphaStride;
    for (int x = 0; x < width; ++x)
      if (a[x] != 255) return true;
  }
  return false;
}

void HalvePixels(const Pixels& src, int srcWidth, int srcHeight, const Pixels& dst) {
  // Sides round up: a source 5 wide gives 3, and the last output column comes from source column 4
  // alone.
  const int w = (srcWidth + 1) / 2, h = (srcHeight + 1) / 2;
  for (int y = 0; y < h; ++y) {
    // On the last row of an odd height, below is false and c1/a1 repeat row 2y.
    const bool below = 2 * y + 1 < srcHeight;
    const uint8_t* c0 = src.Rgb + size_t(2 * y) * src.RgbStride;
    const uint8_t* c1 = below ? c0 + src.RgbStride : c0;
    const uint8_t* a0 = src.Alpha + size_t(2 * y) * src.AlphaStride;
    const uint8_t* a1 = below ? a0 + src.AlphaStride : a0;
    uint8_t* oc = dst.Rgb + size_t(y) * dst.RgbStride;
    uint8_t* oa = dst.Alpha + size_t(y) * dst.AlphaStride;
    for (int x = 0; x < w; ++x) {
      const int l = 2 * x, r = 2 * x + 1 < srcWidth ? 2 * x + 1 : 2 * x;
      // A missing column or row repeats the one beside it: the same average.
      const unsigned wa[4] = {a0[l], a0[r], a1[l], a1[r]};
      const uint8_t* px[4] = {c0 + 3 * l, c0 + 3 * r, c1 + 3 * l, c1 + 3 * r};
      const unsigned weight = wa[0] + wa[1] + wa[2] + wa[3];
      // All four pixels are opaque, so this is a plain rounded mean: reds 10, 11, 12, 13 give
      // (46+2)/4 = 12.
      if (weight == 4 * 255) {
        for (int c = 0; c < 3; ++c)
          oc[3 * x + c] = uint8_t((px[0][c] + px[1][c] + px[2][c] + px[3][c] + 2) / 4);
        oa[x] = 255;
      } else if (weight == 0) {
        oc[3 * x] = oc[3 * x + 1] = oc[3 * x + 2] = 255;
        oa[x] = 0;
      } else {
        // Example: alphas 255, 255, 0, 0 with reds 100 and 200 give sum 76500 and weight 510, so
        // red is (76500+255)/510 = 150 and alpha is (510+2)/4 = 128.
        for (int c = 0; c < 3; ++c) {
          const unsigned sum =
              px[0][c] * wa[0] + px[1][c] * wa[1] + px[2][c] * wa[2] + px[3][c] * wa[3];
          oc[3 * x + c] = uint8_t((sum + weight / 2) / weight);
        }
        oa[x] = uint8_t((weight + 2) / 4);
      }
    }
  }
}

}  // namespace quorvane
