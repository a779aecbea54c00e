#pragma once
#include <string_view>

namespace quorvane {

// Whether bytes are a whole picture: the one judgement of every program before a tile is
// stored, replaces another or is taken from another project. Structural, nothing decoded:
// JPEG segment by segment through its scans to the end marker (zero bytes after it are an
// encoder's padding), PNG chunk by chunk with each CRC up to IEND, GIF block by block to its
// trailer, WebP's RIFF size equal to the byte count and its chunks inside it. Whatever a
// server said the bytes are, they are judged by what they start as.
enum class PictureFault {
  None,         // a whole JPEG, PNG, GIF or WebP picture
  Empty,        // no bytes
  NotAPicture,  // starts as none of them (a web page, a text, another format)
  Cut,          // starts as one and stops before its end (a transfer cut short)
  Broken,       // starts as one, but its structure is wrong (a CRC, a marker, bytes after its end)
};

PictureFault WholePictureFault(std::string_view bytes);

inline bool IsWholePicture(std::string_view bytes) { return WholePictureFault(bytes) == PictureFault::None; }

// The cheap form for scans of millions of files: from a file's first bytes (at least 12 when
// there are) and last bytes (at least 12 when there are) and its size, whether it starts as
// one of the pictures and ends as that picture ends (JPEG's end marker before zero padding,
// PNG's IEND chunk, GIF's trailer, WebP's RIFF size). A picture broken in its middle passes.
bool EdgesLookWhole(std::string_view head, std::string_view tail, long long size);

}  // namespace quorvane
