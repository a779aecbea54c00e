/*
 * Turns tile requests into decoded pictures, fetched over HTTP from a tile service or read from a
 * project's tile folder. ServiceSource::Load checks the source and zoom, waits its turn at the
 * shared pacer, fetches through a client it makes on first use, and maps HTTP errors to Missing,
 * Failed or a retry delay. ProjectSource::Load reads one file at the project's zoom and above;
 * below it, it paints every covered project tile, shrunk, into one picture. Each project file it
 * reads is classified first, and the state it was found in is recorded in the project's state.
 * DecodeTile serves both: it refuses oversized headers and leaves every picture in one of two
 * 32-bit formats.
 */
#include "TileSources.h"

#include "ProjectState.h"
#include "TilePalette.h"
#include "platform/HttpClient.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "workers/LaterAnswer.h"

#include <chrono>
#include <ctime>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace quorvane {

namespace {

// How a tile file of that state loads, before its picture is decoded: a file that is no
// picture (empty or damaged) is a corrupt tile, never waited for.
LoadStatus StatusOf(TileState s) {
  // Stored and any state not listed here become Picture; the caller still decodes and may turn
  // that into Corrupt.
  switch (s) {
    case TileState::Blank: return LoadStatus::Blank;
    case TileState::Missing: return LoadStatus::Missing;
    case TileState::Empty:
    case TileState::Damaged: return LoadStatus::Corrupt;
    default: return LoadStatus::Picture;
  }
}

// What a load found: a stored picture that does not decode is damaged.
TileState StateFound(TileState classified, LoadStatus loaded) {
  // Only a Stored file can turn out damaged on decoding; Blank, Missing and Empty are recorded
  // just as ClassifyTile found them.
  return classified == TileState::Stored && loaded == LoadStatus::Corrupt ? TileState::Damaged
                                                                          : classified;
}

}  // namespace

QImage DecodeTile(const std::string& bytes, int size) {
  // Empty bytes give a null image without making a reader.
  if (bytes.empty()) return {};
  // fromRawData does not copy, so bytes must outlive data and the reader, which they do within
  // this call.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size from the header only: a picture larger than any tile (or of no size the header
  // tells) is never decoded, since that could take gigabytes.
  const QSize full = reader.size();
  // An invalid size means the header could not be read, so such bytes are never decoded either.
  if (!full.isValid() || full.width() > kMaxTileSide || full.height() > kMaxTileSide) return {};
  // Only shrinks: with size 0, or a picture no larger than size, it decodes at full size; a
  // 256x256 picture asked for at 64 decodes straight to 64x64.
  if (size > 0 && (full.width() > size || full.height() > size))
    reader.setScaledSize(QSize(size, size));
  QImage img = reader.read();
  if (img.isNull()) return img;
  // One format for everything the map draws, so that drawing never converts.
  if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32_Premultiplied)
    img = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                    : QImage::Format_RGB32);
  return img;
}

// problem_ is computed from the member source_, so it needs source_ built before it.
ServiceSource::ServiceSource(TileSource source, ProxySettings proxy,
                             std::shared_ptr<RequestPacer> pacer,
                             std::shared_ptr<const std::atomic<bool>> stop)
    : source_(std::move(source)),
      problem_(TileSourceProblem(source_)),
      proxy_(std::move(proxy)),
      pacer_(std::move(pacer)),
      stop_(std::move(stop)) {}

ServiceSource::~ServiceSource() = default;

LoadResult ServiceSource::Load(const TileId& id) {
  LoadResult r;
  r.id = id;
  std::string body;
  // A source refused at construction fails every load at once, with no pacer turn and no request.
  if (problem_) {
    r.status = LoadStatus::Failed;
    r.problem.Message = *problem_;
    return r;
  }
  // Beyond the source's highest zoom nothing is asked for.
  if (const auto beyond = ZoomProblem(source_, id.z)) {
    r.status = LoadStatus::Failed;
    r.problem.Message = *beyond;
    return r;
  }
  // Wait fills sentAt; a later refusal hands it back so the pacer knows which request was turned
  // away.
  RequestPacer::Clock::time_point sentAt{};
  // A false Wait ends the load as Failed ("stopped") before anything is sent.
  if (pacer_ && !pacer_->Wait(stop_.get(), &sentAt)) {
    r.status = LoadStatus::Failed;
    r.problem.Message = "stopped";
    return r;
  }
  try {
    // Made on first use and kept, so it lives on the loader thread that first calls Load.
    if (!client_) client_ = CreateTileClient(proxy_, source_);
    client_->Get(source_.Url(id.x, id.y, id.z), body);
    if (pacer_) pacer_->Answered();
  } catch (const EHttpError& e) {
    const bool later = IsLaterAnswer(e.Status()) && !e.FromProxy();
    // The pacer hears only answers from the service itself with a real status; proxy errors and
    // status 0 leave it untouched, and a later answer counts as a refusal.
    if (pacer_ && !e.FromProxy() && e.Status() > 0) later ? pacer_->Refused(sentAt) : pacer_->Answered();
    // Asked again after the wait (the scene does), not left grey for good; the loader
    // thread is free meanwhile.
    if (later)
      if (const auto wait = LaterWaitSeconds(e.RetryAfter(), 1, std::time(nullptr)))
        r.retryMs = SpreadWait(*wait, e.RetryAfter(), std::time(nullptr)).count();
    // The service answered that it has no such tile: a missing tile, not a failure.
    r.status = e.Status() == 404 ? LoadStatus::Missing : LoadStatus::Failed;
    r.problem.Message = e.Message();
    return r;
  } catch (const Exception& e) {
    r.status = LoadStatus::Failed;
    r.problem.Message = e.Message();
    return r;
  }
  // The size is kept even when the body does not decode.
  r.bytes = body.size();
  r.image = DecodeTile(body);
  // A body that is empty or no picture is Corrupt, not Failed.
  r.status = r.image.isNull() ? LoadStatus::Corrupt : LoadStatus::Picture;
  return r;
}

ProjectSource::ProjectSource(std::shared_ptr<const ProjectTiles> project)
    : project_(std::move(project)) {}

// At the project's zoom or above a single file answers; below it, a composite of the files it
// covers.
LoadResult ProjectSource::Load(const TileId& id) {
  return id.z >= project_->zoom ? LoadOne(id) : LoadComposite(id);
}

LoadResult ProjectSource::LoadOne(const TileId& id) {
  LoadResult r;
  r.id = id;
  std::string bytes;
  const TileState state = ClassifyTile(TileFileName(project_->folder, id.x, id.y),
                                       project_->blankBytes, &bytes);
  r.bytes = bytes.size();
  r.status = StatusOf(state);
  // Blank tiles share the project's prepared blank picture instead of being decoded.
  if (state == TileState::Blank) r.image = project_->blankImage;
  if (state == TileState::Stored) {
    r.image = DecodeTile(bytes);
    if (r.image.isNull()) r.status = LoadStatus::Corrupt;
  }
  // Every load records what it found, so the project's states follow what the viewer saw.
  project_->state->Record(id.x, id.y, StateFound(state, r.status));
  return r;
}

// One scaled blank per cell size, kept for this provider's lifetime; map nodes never move, so the
// returned reference stays valid.
const QImage& ProjectSource::BlankAt(int size) {
  auto it = blankBySize_.find(size);
  if (it == blankBySize_.end())
    it = blankBySize_
             .emplace(size, project_->blankImage.isNull()
                                ? QImage()
                                : project_->blankImage.scaled(size, size, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation))
             .first;
  return it->second;
}

LoadResult ProjectSource::LoadComposite(const TileId& id) {
  LoadResult r;
  r.id = id;
  r.status = LoadStatus::Picture;
  // d levels below the project: the tile covers n x n project tiles, each drawn in an s-pixel
  // cell. For d = 2, n = 4 and s = kTilePixels / 4.
  const int d = project_->zoom - id.z;
  const int64_t n = int64_t(1) << d;
  const int s = kTilePixels >> d;
  // Transparent, so cells outside the project's range stay clear.
  QImage out(kTilePixels, kTilePixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  const TileRange& range = project_->range;
  // The covered columns, id.x*n to id.x*n+n-1 (id.x 3, n 4: 12 to 15), narrowed to the project's
  // range; with no overlap the loops never run and a clear Picture is returned.
  const int64_t x0 = std::max<int64_t>(int64_t(id.x) * n, range.MinX);
  const int64_t x1 = std::min<int64_t>(int64_t(id.x) * n + n - 1, range.MaxX);
  const int64_t y0 = std::max<int64_t>(int64_t(id.y) * n, range.MinY);
  const int64_t y1 = std::min<int64_t>(int64_t(id.y) * n + n - 1, range.MaxY);
  std::string bytes;
  for (int64_t x = x0; x <= x1; ++x)
    for (int64_t y = y0; y <= y1; ++y) {
      // Rows count northwards but the image's y runs down, so the offset is flipped: with n = 4
      // the southernmost row (y = id.y*n) lands at 3*s.
      const QRect cell(int(x - int64_t(id.x) * n) * s, int(n - 1 - (y - int64_t(id.y) * n)) * s,
                       s, s);
      const TileState state = ClassifyTile(TileFileName(project_->folder, int(x), int(y)),
                                           project_->blankBytes, &bytes);
      // The sum of every file read for this tile.
      r.bytes += bytes.size();
      LoadStatus status = StatusOf(state);
      if (state == TileState::Blank) {
        painter.drawImage(cell, BlankAt(s));
      } else if (state == TileState::Stored) {
        const QImage img = DecodeTile(bytes, s);
        if (img.isNull()) status = LoadStatus::Corrupt;
        else painter.drawImage(cell, img);
      }
      // Missing and corrupt cells get a placeholder so they stand out from clear ones.
      if (status == LoadStatus::Missing || status == LoadStatus::Corrupt)
        PaintPlaceholder(painter, cell, status);
      project_->state->Record(int(x), int(y), StateFound(state, status));
    }
  // The painter must be done with out before the image is moved into the result.
  painter.end();
  r.image = std::move(out);
  return r;
}

}  // namespace quorvane
