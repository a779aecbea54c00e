#include "combine/JpegWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <jpeglib.h>
}

namespace quorvane {

// libjpeg reports a failure by calling error_exit, which must not return: it jumps back to
// the call into libjpeg that failed, in the functions below that only hold plain data.
struct JpegLines::Codec {
  jpeg_compress_struct info;
  struct Errors {
    jpeg_error_mgr mgr;
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
  } errors;
  FILE* file = nullptr;
  bool created = false;
};

namespace {

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegLines::Codec*>(info->client_data);
  (*info->err->format_message)(info, errors->errors.message);
  std::longjmp(errors->errors.back, 1);
}

// Warnings (a corrupt-data note) do not concern a writer.
void OnMessage(j_common_ptr) {}

bool Start(JpegLines::Codec* c, int width, int height, int quality) {
  if (setjmp(c->errors.back)) return false;
  c->info.err = jpeg_std_error(&c->errors.mgr);
  c->errors.mgr.error_exit = OnError;
  c->errors.mgr.output_message = OnMessage;
  c->info.client_data = c;  // kept by jpeg_create_compress
  jpeg_create_compress(&c->info);
  c->created = true;
  jpeg_stdio_dest(&c->info, c->file);
  c->info.image_width = JDIMENSION(width);
  c->info.image_height = JDIMENSION(height);
  c->info.input_components = 3;
  c->info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c->info);
  jpeg_set_quality(&c->info, quality, TRUE);
  // Optimised Huffman tables need every coefficient of the picture first (3 bytes a pixel);
  // with the standard tables each line leaves memory as it is written.
  c->info.optimize_coding = FALSE;
  jpeg_start_compress(&c->info, TRUE);
  return true;
}

bool Lines(JpegLines::Codec* c, uint8_t* rgb, size_t stride, int count) {
  if (setjmp(c->errors.back)) return false;
  for (int i = 0; i < count; ++i) {
    JSAMPROW row = rgb + size_t(i) * stride;
    jpeg_write_scanlines(&c->info, &row, 1);
  }
  return true;
}

bool Finish(JpegLines::Codec* c) {
  if (setjmp(c->errors.back)) return false;
  jpeg_finish_compress(&c->info);
  return true;
}

}  // namespace

JpegLines::JpegLines() : codec_(new Codec()) { std::memset(&codec_->info, 0, sizeof codec_->info); }

JpegLines::~JpegLines() {
  if (codec_->created) jpeg_destroy_compress(&codec_->info);
  if (codec_->file) std::fclose(codec_->file);
}

bool JpegLines::Open(const std::string& path, int width, int height, int quality) {
  codec_->file = std::fopen(path.c_str(), "wbe");
  if (!codec_->file) {
    error_ = std::strerror(errno);
    return false;
  }
  if (!Start(codec_.get(), width, height, quality)) return Failed();
  return true;
}

bool JpegLines::Write(const Pixels& pixels, int rows) {
  if (!Lines(codec_.get(), pixels.Rgb, pixels.RgbStride, rows)) return Failed();
  return true;
}

bool JpegLines::Close() {
  if (!Finish(codec_.get())) return Failed();
  // The last bytes reach the disk here, where a full disk shows.
  const bool flushed = std::fflush(codec_->file) == 0 && !std::ferror(codec_->file);
  const int saved = errno;
  const bool closed = std::fclose(codec_->file) == 0;
  codec_->file = nullptr;
  if (!flushed || !closed) {
    error_ = std::strerror(flushed ? errno : saved);
    return false;
  }
  return true;
}

bool JpegLines::Failed() {
  error_ = codec_->errors.message[0] ? codec_->errors.message : "JPEG";
  return false;
}

MaskBits::MaskBits(long long width, long long height)
    : bytesTotal_(height * ((width + 7) / 8)) {
  std::memset(&zip_, 0, sizeof zip_);
  ok_ = deflateInit(&zip_, Z_DEFAULT_COMPRESSION) == Z_OK;
  started_ = ok_;
}

MaskBits::~MaskBits() {
  if (started_) deflateEnd(&zip_);
  if (file_) std::fclose(file_);
}

bool MaskBits::Open(const std::string& scratchPath) {
  // A new file only: never one a link points to.
  const int fd = open(scratchPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  file_ = fd < 0 ? nullptr : fdopen(fd, "w+b");
  if (fd >= 0 && !file_) close(fd);
  if (!file_) error_ = std::strerror(errno);
  return ok_ = ok_ && file_;
}

bool MaskBits::Deflate(const uint8_t* data, size_t size, int flush) {
  zip_.next_in = const_cast<uint8_t*>(data);
  zip_.avail_in = uInt(size);
  uint8_t out[65536];
  do {
    zip_.next_out = out;
    zip_.avail_out = sizeof out;
    const int rc = deflate(&zip_, flush);
    if (rc == Z_STREAM_ERROR) return ok_ = false;
    const size_t made = sizeof out - zip_.avail_out;
    if (made > 0 && std::fwrite(out, 1, made, file_) != made) {
      error_ = std::strerror(errno);
      return ok_ = false;
    }
  } while (zip_.avail_out == 0 || (flush == Z_FINISH && zip_.avail_in > 0));
  return true;
}

bool MaskBits::Push(uint8_t byte) {
  buffer_.push_back(byte);
  ++bytesMade_;
  if (buffer_.size() < 65536) return ok_;
  Deflate(buffer_.data(), buffer_.size(), Z_NO_FLUSH);
  buffer_.clear();
  return ok_;
}

bool MaskBits::Add(const uint8_t* alpha, long long count) {
  // Bit i of the whole picture (lines one after the other, no padding between them) is
  // bit i % 8 of byte i / 8, as GDAL writes and reads its JPEG masks.
  for (long long i = 0; i < count && ok_; ++i) {
    if (alpha[i] != 0) byte_ |= uint8_t(1u << bit_);
    if (++bit_ == 8) {
      Push(byte_);
      byte_ = 0;
      bit_ = 0;
    }
  }
  return ok_;
}

bool MaskBits::Finish() {
  if (ok_ && bit_ > 0) Push(byte_);
  // GDAL sizes the mask by whole bytes a line and reads that many: the rest is zeros.
  while (ok_ && bytesMade_ < bytesTotal_) Push(0);
  if (!ok_ || !Deflate(buffer_.data(), buffer_.size(), Z_FINISH)) return false;
  buffer_.clear();
  if (std::fflush(file_) != 0) {
    error_ = std::strerror(errno);
    return ok_ = false;
  }
  return true;
}

bool MaskBits::AppendTo(const std::string& jpegPath) {
  FILE* out = std::fopen(jpegPath.c_str(), "abe");
  if (!out) {
    error_ = std::strerror(errno);
    return false;
  }
  bool good = std::fseek(out, 0, SEEK_END) == 0;
  const long long jpegSize = good ? std::ftell(out) : -1;
  // GDAL finds the mask by the picture's size in the last four bytes.
  if (jpegSize > 0xFFFFFFFFLL) {
    std::fclose(out);
    error_ = "JPEG > 4 GB";
    return false;
  }
  good = good && jpegSize > 0 && std::fseek(file_, 0, SEEK_SET) == 0;
  uint8_t chunk[65536];
  while (good) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file_);
    if (n == 0) {
      good = !std::ferror(file_);
      break;
    }
    good = std::fwrite(chunk, 1, n, out) == n;
  }
  const uint32_t size = uint32_t(jpegSize);
  const uint8_t tail[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                           uint8_t(size >> 24)};
  good = good && std::fwrite(tail, 1, 4, out) == 4;
  good = std::fflush(out) == 0 && good;
  const int saved = errno;
  good = std::fclose(out) == 0 && good;
  if (!good && error_.empty()) error_ = std::strerror(saved ? saved : errno);
  return good;
}

}  // namespace quorvane
