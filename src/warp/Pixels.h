#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane {

// A window on a picture in memory: colours interleaved (RGB, 3 bytes a pixel), alpha in a
// plane of its own. The colours are laid out as GDAL's JPEG decoder and GTiff encoder take
// them fastest, and the alpha plane is the mask as GDAL writes it.
struct Pixels {
  uint8_t* Rgb = nullptr;
  size_t RgbStride = 0;  // bytes from one row to the next
  uint8_t* Alpha = nullptr;
  size_t AlphaStride = 0;

  Pixels At(long long x, long long y) const {
    return {Rgb + size_t(y) * RgbStride + size_t(x) * 3, RgbStride,
            Alpha + size_t(y) * AlphaStride + size_t(x), AlphaStride};
  }
};

// Transparent is white with alpha 0: programs that ignore transparency show paper, not
// black.
void FillTransparent(const Pixels& p, int width, int height);

// Halves a picture of srcWidth x srcHeight: each output pixel is the average of the visible
// pixels of its 2x2 block, weighted by their alpha, and its alpha the block's mean alpha;
// where nothing shows it is transparent white. Odd sides give a last column or row from the
// one source column or row there. dst gets (srcWidth+1)/2 x (srcHeight+1)/2.
void HalvePixels(const Pixels& src, int srcWidth, int srcHeight, const Pixels& dst);

// Whether any pixel of the picture is not fully opaque.
bool HasClearPixels(const Pixels& p, int width, int height);

// A picture that owns its memory.
class PixelBuffer {
public:
  PixelBuffer() = default;
  PixelBuffer(int width, int height) { Resize(width, height); }
  void Resize(int width, int height) {
    width_ = width;
    height_ = height;
    rgb_.assign(size_t(width) * height * 3, 255);
    alpha_.assign(size_t(width) * height, 0);
  }
  Pixels View() { return {rgb_.data(), size_t(width_) * 3, alpha_.data(), size_t(width_)}; }
  int Width() const { return width_; }
  int Height() const { return height_; }

private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgb_, alpha_;
};

}  // namespace quorvane
