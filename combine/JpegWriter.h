#pragma once
#include "warp/Pixels.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace quorvane {

// A baseline JPEG written line by line through libjpeg: memory is a few lines, whatever
// the picture's height (GDAL's JPEG driver holds the whole picture's coefficients).
class JpegLines {
public:
  JpegLines();
  ~JpegLines();
  JpegLines(const JpegLines&) = delete;
  JpegLines& operator=(const JpegLines&) = delete;

  bool Open(const std::string& path, int width, int height, int quality);
  // The next rows lines of the picture, top first (the colours of pixels; alpha unused).
  bool Write(const Pixels& pixels, int rows);
  // Ends the picture and closes the file.
  bool Close();
  const std::string& Error() const { return error_; }

  struct Codec;

private:
  bool Failed();
  std::unique_ptr<Codec> codec_;
  std::string error_;
};

// GDAL's mask of a JPEG (one bit a pixel, set where something shows, deflated), made as the
// lines arrive into a scratch file and then appended to the finished JPEG with the JPEG's
// size after it, where GDAL's JPEG reader looks for it.
class MaskBits {
public:
  MaskBits(long long width, long long height);
  ~MaskBits();
  MaskBits(const MaskBits&) = delete;
  MaskBits& operator=(const MaskBits&) = delete;

  bool Open(const std::string& scratchPath);
  // The alpha of the next count pixels, lines one after the other.
  bool Add(const uint8_t* alpha, long long count);
  bool Finish();
  bool AppendTo(const std::string& jpegPath);
  const std::string& Error() const { return error_; }

private:
  bool Deflate(const uint8_t* data, size_t size, int flush);
  bool Push(uint8_t byte);
  long long bytesTotal_, bytesMade_ = 0;
  z_stream zip_;
  bool ok_ = false, started_ = false;
  FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint8_t byte_ = 0;
  int bit_ = 0;
  std::string error_;
};

}  // namespace quorvane
