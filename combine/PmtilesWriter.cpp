#include "combine/PmtilesWriter.h"

#include "combine/DedupTiles.h"
#include "combine/Georef.h"
#include "combine/Writers.h"
#include "platform/PlainText.h"
#include "tiles/Tile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <zlib.h>

namespace quorvane {

namespace pmtiles {

uint64_t TileId(int z, uint64_t x, uint64_t y) {
  // (4^z - 1) / 3 tiles on the zooms below.
  uint64_t id = ((uint64_t{1} << (2 * z)) - 1) / 3;
  const uint64_t n = uint64_t{1} << z;
  for (uint64_t s = n / 2; s > 0; s /= 2) {
    const uint64_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
    id += s * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = n - 1 - x;
        y = n - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return id;
}

namespace {

void Varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += char(v);
}

template <typename T>
void Little(std::string& out, T v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((uint64_t(v) >> (8 * i)) & 0xff);
}

int32_t E7(double degrees) { return int32_t(std::lround(degrees * 1e7)); }

}  // namespace

std::string SerializeDirectory(const std::vector<Entry>& entries) {
  std::string out;
  Varint(out, entries.size());
  uint64_t last = 0;
  for (const Entry& e : entries) {
    Varint(out, e.TileId - last);
    last = e.TileId;
  }
  for (const Entry& e : entries) Varint(out, e.RunLength);
  for (const Entry& e : entries) Varint(out, e.Length);
  for (size_t i = 0; i < entries.size(); ++i) {
    // 0: right after the one before; else the offset plus one.
    if (i > 0 && entries[i].Offset == entries[i - 1].Offset + entries[i - 1].Length)
      Varint(out, 0);
    else
      Varint(out, entries[i].Offset + 1);
  }
  return out;
}

namespace {

// gzip of bytes, fed to zlib a megabyte at a time with a look at stop before each; "" when
// zlib fails or stop became true. The same bytes as one call gives.
std::string GzipUnlessStopped(const std::string& bytes, const std::atomic<bool>* stop) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string out(deflateBound(&z, uLong(bytes.size())) + 32, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  constexpr size_t kPiece = size_t{1} << 20;
  int rc = Z_OK;
  for (size_t at = 0; rc == Z_OK;) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    const size_t n = std::min(kPiece, bytes.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = uInt(n);
    at += n;
    rc = deflate(&z, at == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

std::string Gzip(const std::string& bytes) { return GzipUnlessStopped(bytes, nullptr); }

Directories BuildDirectories(const std::vector<Entry>& entries, const std::atomic<bool>* stop) {
  Directories d;
  const auto stopped = [&] {
    d.Stopped = d.Stopped || (stop && stop->load(std::memory_order_relaxed));
    return d.Stopped;
  };
  d.Root = GzipUnlessStopped(SerializeDirectory(entries), stop);
  if (stopped()) return d;
  if (kHeaderSize + d.Root.size() <= kRootLimit) return d;
  // As the format's own tools do: leaves of at least 4096 entries, made larger until the
  // root of their pointers fits.
  size_t leafSize = std::max<size_t>(4096, entries.size() / 3500);
  for (;;) {
    std::vector<Entry> root;
    d.Leaves.clear();
    d.LeafCount = 0;
    for (size_t i = 0; i < entries.size(); i += leafSize) {
      if (stopped()) return d;
      const std::vector<Entry> leaf(entries.begin() + long(i),
                                    entries.begin() + long(std::min(entries.size(), i + leafSize)));
      const std::string bytes = Gzip(SerializeDirectory(leaf));
      root.push_back(Entry{leaf.front().TileId, d.Leaves.size(), uint32_t(bytes.size()), 0});
      d.Leaves += bytes;
      ++d.LeafCount;
    }
    d.Root = Gzip(SerializeDirectory(root));
    if (kHeaderSize + d.Root.size() <= kRootLimit) return d;
    leafSize += leafSize / 5;
  }
}

bool SortPlaces(std::vector<Place>& places, const std::atomic<bool>& stop) {
  // std::sort has no place to stop at but its comparisons: one of them ends it.
  struct Stop {};
  uint32_t comparisons = 0;
  try {
    std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
      if (++comparisons % 65536 == 0 && stop.load(std::memory_order_relaxed)) throw Stop{};
      return a.TileId < b.TileId;
    });
  } catch (const Stop&) {
    return false;
  }
  return !stop.load(std::memory_order_relaxed);
}

std::string SerializeHeader(const Header& h) {
  std::string out = "PMTiles";
  out += char(3);
  for (uint64_t v : {h.RootOffset, h.RootLength, h.MetadataOffset, h.MetadataLength,
                     h.LeafOffset, h.LeafLength, h.DataOffset, h.DataLength, h.AddressedTiles,
                     h.TileEntries, h.TileContents})
    Little(out, v, 8);
  out += char(h.Clustered ? 1 : 0);
  out += char(h.InternalCompression);
  out += char(h.TileCompression);
  out += char(h.Type);
  out += char(h.MinZoom);
  out += char(h.MaxZoom);
  for (double d : {h.West, h.South, h.East, h.North}) Little(out, uint32_t(E7(d)), 4);
  out += char(h.CenterZoom);
  Little(out, uint32_t(E7(h.CenterLon)), 4);
  Little(out, uint32_t(E7(h.CenterLat)), 4);
  return out;
}

}  // namespace pmtiles

namespace {

using pmtiles::Entry;

// The scratch tile set the levels are built in, beside the output; gone at the end.
struct Scratch {
  std::string path;
  ~Scratch() { std::remove(path.c_str()); }
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

std::string MetadataJson(const WriteJob& job, const std::string& format, const Edges& e,
                         double south, double north) {
  QJsonObject o;
  o["name"] = QString::fromStdString(job.TileSetName());
  o["description"] = QString::fromStdString(TileSetDescription(job));
  if (const std::string owner = SourceAttribution(job.Project); !owner.empty())
    o["attribution"] = QString::fromStdString(HtmlEscaped(owner));  // viewers show it as HTML
  o["format"] = QString::fromStdString(format);
  o["type"] = "baselayer";
  o["bounds"] = QJsonArray{e.West, south, e.East, north};
  o["center"] = QJsonArray{CentreLongitude(job, e), (south + north) / 2, job.Project.Zoom()};
  o["minzoom"] = job.MinZoom;
  o["maxzoom"] = job.Project.Zoom();
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// The levels are made as for MBTiles, in a scratch tile set that keeps each distinct
// picture once. The places are then read into memory unsorted (16 bytes each) and sorted by
// tile id here, where the sort can stop; the directories follow (24 bytes a run of tiles,
// 8 and 4 a distinct picture), then the pictures, each at its first id, read back one at a
// time by its row. Memory does not hold any picture beyond the one being copied.
Result<WriteOutcome> WritePmtiles(const WriteJob& job, const std::string& path) {
  WriteOutcome cancelled;
  cancelled.Status = WriteStatus::Cancelled;
  const auto failed = [&](const std::string& why) -> Result<WriteOutcome> {
    if (job.Progress.Cancelled()) return cancelled;  // a statement ended by the stop
    return Problem{why};
  };
  const Scratch scratch{path + ".scratch"};
  std::remove(scratch.path.c_str());
  Database db(scratch.path);
  db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  TileLayout layout = BeginDedupTiles(db);
  if (!db.Exec("BEGIN;")) return Problem{db.Error()};
  const Result<PyramidOutcome> tiles = WriteTilePyramid(job, db, layout, 0, 0.75);
  if (!tiles) return tiles.error();
  if (tiles->Outcome.Status != WriteStatus::Written) return tiles->Outcome;
  // The pyramid made the scratch set's statements end at the stop (StopWhen) for good.
  if (!db.Exec("COMMIT;")) return failed(db.Error());

  job.Progress.Report(kPmtilesDirectoryStep);
  WriteOutcome outcome = tiles->Outcome;
  const StoredCounts stored = CountStored(db);
  if (!db.Ok()) return failed(db.Error());
  outcome.Tiles = stored.Tiles;
  outcome.Pictures = stored.Pictures;
  const double total = double(std::max<long long>(1, stored.Tiles));
  const auto report = [&](long long rows, double from, double to) {
    job.Progress.Report(from + (to - from) * double(rows) / total);
  };

  // Every place with its tile id and its picture's row; the length of each picture.
  std::vector<pmtiles::Place> places;
  places.reserve(size_t(stored.Tiles));
  std::vector<uint32_t> lengthOf;  // by the picture's row
  {
    Stmt s = db.Prepare(
        "SELECT m.zoom_level, m.tile_column, m.tile_row, i.rowid, length(i.tile_data)"
        " FROM map m JOIN images i ON i.tile_id = m.tile_id");
    if (!db.Ok()) return failed(db.Error());
    int rc;
    long long rows = 0;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      if (++rows % 4096 == 0) {
        if (job.Progress.Cancelled()) return cancelled;
        report(rows, kPmtilesDirectoryStep, 0.84);
      }
      const int z = sqlite3_column_int(s.get(), 0);
      const uint64_t x = uint64_t(sqlite3_column_int64(s.get(), 1));
      // Rows from the south in the scratch set, from the north in the id.
      const uint64_t north = (uint64_t{1} << z) - 1 - uint64_t(sqlite3_column_int64(s.get(), 2));
      const uint64_t picture = uint64_t(sqlite3_column_int64(s.get(), 3));
      places.push_back({pmtiles::TileId(z, x, north), picture});
      if (picture >= lengthOf.size()) lengthOf.resize(std::max(picture + 1, lengthOf.size() * 2), 0);
      lengthOf[picture] = uint32_t(sqlite3_column_int64(s.get(), 4));
    }
    if (rc != SQLITE_DONE) return failed(db.Error());
  }
  if (!pmtiles::SortPlaces(places, job.Progress.CancelFlag())) return cancelled;
  job.Progress.Report(0.86);

  // The directories: a picture's offset is where it first comes in id order.
  constexpr uint64_t kUnplaced = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> offsetOf(lengthOf.size(), kUnplaced);  // by the picture's row
  std::vector<Entry> entries;
  uint64_t dataLength = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    if (i % 65536 == 0 && job.Progress.Cancelled()) return cancelled;
    const uint64_t id = places[i].TileId;
    const uint64_t picture = places[i].Picture;
    const uint32_t length = lengthOf[picture];
    if (offsetOf[picture] == kUnplaced) {
      offsetOf[picture] = dataLength;
      dataLength += length;
    }
    const uint64_t offset = offsetOf[picture];
    Entry* last = entries.empty() ? nullptr : &entries.back();
    if (last && last->TileId + last->RunLength == id && last->Offset == offset &&
        last->RunLength < std::numeric_limits<uint32_t>::max())
      ++last->RunLength;
    else
      entries.push_back(Entry{id, offset, length, 1});
  }
  lengthOf = {};
  const pmtiles::Directories dirs = pmtiles::BuildDirectories(entries, &job.Progress.CancelFlag());
  if (dirs.Stopped) return cancelled;
  job.Progress.Report(0.88);

  const int zoom = job.Project.Zoom();
  // Every project's tiles: a lower one may reach further than the top one.
  const Edges e = job.AllEdges();
  const double south = std::max(e.South, -85.0511287798066);
  const double north = std::min(e.North, 85.0511287798066);
  const std::string metadata = pmtiles::Gzip(MetadataJson(job, tiles->Format, e, south, north));
  if (dirs.Root.empty() || metadata.empty()) return Problem{"gzip"};

  pmtiles::Header h;
  h.RootOffset = pmtiles::kHeaderSize;
  h.RootLength = dirs.Root.size();
  h.MetadataOffset = h.RootOffset + h.RootLength;
  h.MetadataLength = metadata.size();
  h.LeafOffset = h.MetadataOffset + h.MetadataLength;
  h.LeafLength = dirs.Leaves.size();
  h.DataOffset = h.LeafOffset + h.LeafLength;
  h.DataLength = dataLength;
  h.AddressedTiles = uint64_t(stored.Tiles);
  h.TileEntries = entries.size();
  h.TileContents = uint64_t(stored.Pictures);
  // One type for the file: that of the project's own tiles, which every full tile has.
  // Parents that are not full are PNG among JPEG ones (readers decode each tile by its
  // bytes); a set of PNG tiles is PNG throughout.
  h.Type = tiles->Format == "png" ? pmtiles::kPng : pmtiles::kJpeg;
  h.MinZoom = uint8_t(job.MinZoom);
  h.MaxZoom = uint8_t(zoom);
  h.West = e.West;
  h.South = south;
  h.East = e.East;
  h.North = north;
  h.CenterZoom = uint8_t(zoom);
  h.CenterLon = CentreLongitude(job, e);
  h.CenterLat = (south + north) / 2;
  entries = {};

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbe"));
  if (!file) return Problem{"PMTiles: " + path};
  bool ok = true;
  const auto put = [&](const void* data, size_t size) {
    ok = ok && std::fwrite(data, 1, size, file.get()) == size;
  };
  for (const std::string* part : {&dirs.Root, &metadata, &dirs.Leaves}) {
    if (part == &dirs.Root) {
      const std::string header = pmtiles::SerializeHeader(h);
      put(header.data(), header.size());
    }
    put(part->data(), part->size());
  }
  // Stopped while the pictures go in: the half-written file goes too.
  const auto stopWriting = [&]() -> Result<WriteOutcome> {
    file.reset();
    std::remove(path.c_str());
    return cancelled;
  };

  // The pictures, each where the directories said: at its first id.
  uint64_t written = 0;
  {
    Stmt s = db.Prepare("SELECT tile_data FROM images WHERE rowid = ?1");
    if (!db.Ok()) return failed(db.Error());
    for (size_t i = 0; ok && i < places.size(); ++i) {
      if ((i + 1) % 4096 == 0) {
        if (job.Progress.Cancelled()) return stopWriting();
        report(static_cast<long long>(i), 0.88, 1.0);
      }
      const uint64_t picture = places[i].Picture;
      if (offsetOf[picture] != written) continue;
      sqlite3_bind_int64(s.get(), 1, sqlite3_int64(picture));
      if (sqlite3_step(s.get()) != SQLITE_ROW) {
        if (job.Progress.Cancelled()) return stopWriting();
        return Problem{db.Error()};
      }
      const int length = sqlite3_column_bytes(s.get(), 0);
      put(sqlite3_column_blob(s.get(), 0), size_t(length));
      written += uint64_t(length);
      sqlite3_reset(s.get());
    }
  }
  ok = ok && written == dataLength && std::fflush(file.get()) == 0;
  std::FILE* f = file.release();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return Problem{"PMTiles: " + path};
  return outcome;
}

}  // namespace quorvane
