#include "combine/CombineTexts.h"
#include "combine/GdalSupport.h"
#include "combine/Georef.h"
#include "combine/TileDatabase.h"
#include "combine/TileDecode.h"
#include "combine/Writers.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

// A zip file written one member after the other through GDAL's zip writer; the first
// failure (a full disk) sticks.
class ZipWriter {
public:
  explicit ZipWriter(const std::string& path) : zip_(CPLCreateZip(path.c_str(), nullptr)) {}
  ~ZipWriter() { Close(); }
  bool Ok() const { return zip_ && ok_; }
  // Pictures are stored as they are: compressing a JPEG again gains nothing.
  bool Add(const std::string& name, const std::string& bytes, bool compress) {
    if (!Ok()) return false;
    CPLStringList options;
    options.SetNameValue("COMPRESSED", compress ? "YES" : "NO");
    ok_ = CPLCreateFileInZip(zip_, name.c_str(), options.List()) == CE_None;
    if (ok_ && !bytes.empty())
      ok_ = CPLWriteFileInZip(zip_, bytes.data(), int(bytes.size())) == CE_None;
    ok_ = CPLCloseFileInZip(zip_) == CE_None && ok_;
    return ok_;
  }
  bool Close() {
    if (zip_) ok_ = CPLCloseZip(zip_) == CE_None && ok_;
    zip_ = nullptr;
    return ok_;
  }

private:
  void* zip_;
  bool ok_ = true;
};

// The scratch tile set the levels are built in, beside the output; gone at the end.
struct Scratch {
  std::string path;
  ~Scratch() {
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
  }
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Degrees with the 14 decimals of the list file: far below a pixel at any zoom.
std::string Degrees(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14f", v);
  return buf;
}

// <tag> with the four edges, as LatLonBox and LatLonAltBox take them.
std::string Box(const char* tag, const Edges& e) {
  return std::string("<") + tag + "><north>" + Degrees(e.North) + "</north><south>" +
         Degrees(e.South) + "</south><east>" + Degrees(e.East) + "</east><west>" +
         Degrees(e.West) + "</west></" + tag + ">";
}

Edges TileEdges(long long x, long long y, int z) {
  return EdgesOf(TileRange{int(x), int(x), int(y), int(y)}, z);
}

const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
const char* const kTail = "</Document>\n</kml>\n";

// A region shown once it covers 128 pixels of the screen and at any size beyond, as the
// levels of a super-overlay are.
std::string Region(const Edges& e) {
  return "<Region>" + Box("LatLonAltBox", e) +
         "<Lod><minLodPixels>128</minLodPixels><maxLodPixels>-1</maxLodPixels></Lod></Region>\n";
}

std::string Link(const Edges& e, const std::string& href) {
  return "<NetworkLink>" + Region(e) + "<Link><href>" + href +
         "</href><viewRefreshMode>onRegion</viewRefreshMode></Link></NetworkLink>\n";
}

std::string TileName(int z, long long x, long long y) {
  return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
}

}  // namespace

// The levels come from a scratch tile set made as for MBTiles (the project's tiles as they
// are, each lower level from the one above), then go into the zip file in order.
// Super-overlay: every tile its own KML file z/x/y.kml (rows from the south as our tile
// names count them) with its picture, shown from 128 pixels on screen, linking to its
// children; doc.kml, first in the file as Google Earth wants it, links the single tile at
// the top. Garmin: doc.kml alone with flat JPEG overlays of at most 1024 x 1024 pixels and
// at most 100 of them; a lower level (the picture halved, and again) when the project
// needs more.
WriteOutcome WriteKmz(const WriteJob& job, const std::string& path, bool garmin) {
  InitGdal();
  WriteOutcome out;
  const auto fail = [&](const std::string& why) {
    out.Status = WriteStatus::Failed;
    out.Error = why;
    return out;
  };
  const auto cancelled = [&] {
    out.Status = WriteStatus::Cancelled;
    return out;
  };
  const int zoom = job.Project.Zoom();
  const TileRange r = GridPart(job.Range, zoom);
  const auto shifted = [&](int s) {
    return TileRange{r.MinX >> s, r.MaxX >> s, r.MinY >> s, r.MaxY >> s};
  };
  // Tiles of a Garmin picture a side, and the levels down from the project's zoom.
  const int perPiece = std::max(1, 1024 / job.Side);
  const auto pieces = [&](const TileRange& t) {
    return ((t.Columns() + perPiece - 1) / perPiece) * ((t.Rows() + perPiece - 1) / perPiece);
  };
  int down = 0;
  if (garmin)
    while (down < zoom && pieces(shifted(down)) > 100) ++down;
  else
    while (down < zoom && shifted(down).Count() > 1) ++down;
  const int top = zoom - down;

  Scratch scratch{path + ".scratch"};
  Database db(scratch.path);
  if (!db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
               "CREATE TABLE tiles (z INTEGER, x INTEGER, y INTEGER, data BLOB); BEGIN;"))
    return fail(db.Error());
  const TileLayout layout{"INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)",
                          "SELECT data FROM tiles WHERE z = ?1 AND x = ?2 AND y = ?3",
                          "CREATE UNIQUE INDEX place ON tiles (z, x, y);"};
  WriteJob levels = job;
  levels.MinZoom = top;
  const PyramidOutcome tiles = WriteTilePyramid(levels, db, layout, 0, 0.6);
  out.Unreadable = tiles.Outcome.Unreadable;
  if (tiles.Outcome.Status != WriteStatus::Written) return tiles.Outcome;
  if (!db.Exec("COMMIT;")) return fail(db.Error());

  Stmt read = db.Prepare("SELECT data FROM tiles WHERE z = ?1 AND x = ?2 AND y = ?3");
  if (!db.Ok()) return fail(db.Error());
  const auto tile = [&](int z, long long x, long long y) {
    sqlite3_bind_int(read.get(), 1, z);
    sqlite3_bind_int64(read.get(), 2, x);
    sqlite3_bind_int64(read.get(), 3, y);
    std::string bytes;
    if (sqlite3_step(read.get()) == SQLITE_ROW)
      bytes.assign(static_cast<const char*>(sqlite3_column_blob(read.get(), 0)),
                   size_t(sqlite3_column_bytes(read.get(), 0)));
    sqlite3_reset(read.get());
    return bytes;
  };

  GdalErrorTrap trap;
  ZipWriter zip(path);
  const std::string name = "<name>" + Escaped(job.Project.BaseName()) + "</name>\n";
  if (garmin) {
    // The pieces from the north-west, those with any tile; tiles of the level below.
    struct Piece {
      TileRange tiles;
      std::string file;
    };
    std::vector<Piece> list;
    const TileRange t = shifted(down);
    for (long long y1 = t.MaxY, row = 0; y1 >= t.MinY; y1 -= perPiece, ++row)
      for (long long x0 = t.MinX, col = 0; x0 <= t.MaxX; x0 += perPiece, ++col) {
        const TileRange p{int(x0), int(std::min<long long>(x0 + perPiece - 1, t.MaxX)),
                          int(std::max<long long>(y1 - perPiece + 1, t.MinY)), int(y1)};
        bool any = false;
        for (long long x = p.MinX; x <= p.MaxX && !any; ++x)
          for (long long y = p.MinY; y <= p.MaxY && !any; ++y) any = !tile(top, x, y).empty();
        if (any)
          list.push_back({p, "files/" + std::to_string(row) + "_" + std::to_string(col) + ".jpg"});
      }
    std::string kml = std::string(kHead) + name;
    for (const Piece& p : list)
      kml += "<GroundOverlay><name>" + p.file.substr(6) +
             "</name><drawOrder>50</drawOrder><Icon><href>" + p.file + "</href></Icon>" +
             Box("LatLonBox", EdgesOf(p.tiles, top)) + "</GroundOverlay>\n";
    kml += kTail;
    if (!zip.Add("doc.kml", kml, true)) return fail(trap.Message("KMZ"));
    for (size_t i = 0; i < list.size(); ++i) {
      if (job.Progress.Cancelled()) return cancelled();
      const TileRange& p = list[i].tiles;
      int w = int(p.Columns()) * job.Side, h = int(p.Rows()) * job.Side;
      PixelBuffer picture(w, h);  // white where no tile is: JPEG has no transparency
      for (long long x = p.MinX; x <= p.MaxX; ++x)
        for (long long y = p.MinY; y <= p.MaxY; ++y) {
          const std::string bytes = tile(top, x, y);
          if (!bytes.empty())
            DecodeTileBytes(bytes, job.Side,
                            picture.View().At((x - p.MinX) * job.Side, (p.MaxY - y) * job.Side));
        }
      // Tiles above 1024 pixels: halved until the picture fits.
      while (w > 1024 || h > 1024) {
        PixelBuffer half((w + 1) / 2, (h + 1) / 2);
        HalvePixels(picture.View(), w, h, half.View());
        picture = std::move(half);
        w = picture.Width(), h = picture.Height();
      }
      const std::string jpeg = EncodePicture(picture.View(), w, h, false, job.Quality);
      if (jpeg.empty() || !zip.Add(list[i].file, jpeg, false)) return fail(trap.Message("KMZ"));
      job.Progress.Report(0.6 + 0.4 * double(i + 1) / double(list.size()));
    }
    if (down > 0) out.Note = texts::GarminScaled(1 << down, top);
  } else {
    std::string doc = std::string(kHead) + name;
    for (long long x = r.MinX >> down; x <= r.MaxX >> down; ++x)
      for (long long y = r.MinY >> down; y <= r.MaxY >> down; ++y)
        if (!tile(top, x, y).empty())
          doc += Link(TileEdges(x, y, top), TileName(top, x, y) + ".kml");
    doc += kTail;
    if (!zip.Add("doc.kml", doc, true)) return fail(trap.Message("KMZ"));
    sqlite3_int64 total = 1;
    {
      Stmt count = db.Prepare("SELECT COUNT(*) FROM tiles");
      if (count && sqlite3_step(count.get()) == SQLITE_ROW) total = sqlite3_column_int64(count.get(), 0);
    }
    Stmt all = db.Prepare("SELECT z, x, y, data FROM tiles ORDER BY z, x, y");
    if (!db.Ok()) return fail(db.Error());
    sqlite3_int64 done = 0;
    while (sqlite3_step(all.get()) == SQLITE_ROW) {
      if (job.Progress.Cancelled()) return cancelled();
      const int z = sqlite3_column_int(all.get(), 0);
      const long long x = sqlite3_column_int64(all.get(), 1), y = sqlite3_column_int64(all.get(), 2);
      const std::string bytes(static_cast<const char*>(sqlite3_column_blob(all.get(), 3)),
                              size_t(sqlite3_column_bytes(all.get(), 3)));
      const std::string picture = std::to_string(y) + (IsPng(bytes) ? ".png" : ".jpg");
      const Edges e = TileEdges(x, y, z);
      std::string kml = std::string(kHead) + "<name>" + TileName(z, x, y) + "</name>\n" +
                        Region(e) + "<GroundOverlay><drawOrder>" + std::to_string(z) +
                        "</drawOrder><Icon><href>" + picture + "</href></Icon>" +
                        Box("LatLonBox", e) + "</GroundOverlay>\n";
      for (int k = 0; k < 4 && z < zoom; ++k) {
        const long long cx = 2 * x + k % 2, cy = 2 * y + k / 2;
        if (!tile(z + 1, cx, cy).empty())
          kml += Link(TileEdges(cx, cy, z + 1), "../../" + TileName(z + 1, cx, cy) + ".kml");
      }
      kml += kTail;
      const std::string folder = std::to_string(z) + "/" + std::to_string(x) + "/";
      if (!zip.Add(folder + picture, bytes, false) ||
          !zip.Add(folder + std::to_string(y) + ".kml", kml, true))
        return fail(trap.Message("KMZ"));
      job.Progress.Report(0.6 + 0.4 * double(++done) / double(total));
    }
  }
  if (!zip.Close()) return fail(trap.Message("KMZ"));
  return out;
}

}  // namespace quorvane
