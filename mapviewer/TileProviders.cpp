/*
 * Loads map tiles for the loader threads, either from a tile server or from a project's tile
 * folder, and decodes bytes into pictures in one of two pixel formats. SourceFetcher sends one
 * paced request per tile and turns the server's answer into a body, a not-found or a failure, with
 * an optional retry delay. ServiceProvider wraps it, refusing tiles the source cannot serve and
 * decoding the body. ProjectProvider reads files directly at or beyond the project's zoom. At
 * lower zooms it paints all the project tiles a map tile spans into one picture, and it records
 * each state it finds back into the project's shared state.
 */
#include "TileProviders.h"

#include "ProjectState.h"
#include "TilePalette.h"
#include "platform/HttpClient.h"
#include "platform/RequestPacer.h"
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
  switch (s) {
    case TileState::Blank: return LoadStatus::Blank;
    case TileState::Missing: return LoadStatus::Missing;
    case TileState::Empty:
    case TileState::Damaged: return LoadStatus::Corrupt;
    // Stored, and any state not listed, is expected to decode; the caller turns a failed decode
    // into Corrupt.
    default: return LoadStatus::Picture;
  }
}

// What a load found: a stored picture that does not decode is damaged.
TileState StateFound(TileState classified, LoadStatus loaded) {
  return classified == TileState::Stored && loaded == LoadStatus::Corrupt ? TileState::Damaged
                                                                          : classified;
}

}  // namespace

QImage DecodeTile(const std::string& bytes, int size) {
  // Empty bytes give a null image, which callers treat as Corrupt.
  if (bytes.empty()) return {};
  // fromRawData wraps the string's bytes without copying them, so bytes must outlive the reader;
  // it does, since both live only within this call.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size from the header only: a picture larger than any tile (or of no size the header
  // tells) is never decoded, since that could take gigabytes.
  const QSize full = reader.size();
  if (!full.isValid() || full.width() > kMaxTileSide || full.height() > kMaxTileSide) return {};
  // Only a picture larger than size is scaled down to size by size. A smaller one is read as it
  // is, and a size of 0 leaves every picture at its own size.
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

SourceFetcher::SourceFetcher(TileSource source, ProxySettings proxy,
                             std::shared_ptr<RequestPacer> pacer,
                             std::shared_ptr<const std::atomic<bool>> stop)
    : source_(std::move(source)),
      problem_(TileSourceProblem(source_)),
      proxy_(std::move(proxy)),
      pacer_(std::move(pacer)),
      stop_(std::move(stop)) {}

SourceFetcher::~SourceFetcher() = default;

SourceFetcher::Answer SourceFetcher::Fetch(const Tile& tile) {
  Answer a;
  // A source the settings cannot build a request from fails every tile with the same message,
  // without touching the network or the pacer.
  if (problem_) {
    a.Failure.Message = *problem_;
    return a;
  }
  RequestPacer::Clock::time_point sentAt{};
  // The pacer may hold this thread until a request is allowed. A false return ends the fetch as a
  // failure reading "stopped".
  if (pacer_ && !pacer_->Wait(stop_.get(), &sentAt)) {
    a.Failure.Message = "stopped";
    return a;
  }
  try {
    // The client is made on first use and then kept for later fetches.
    if (!client_) client_ = CreateTileClient(proxy_, source_);
    client_->Get(source_.Url(tile), a.Bytes);
    if (pacer_) pacer_->Answered();
  } catch (const EHttpError& e) {
    const bool later = IsLaterAnswer(e.Status()) && !e.FromProxy();
    // Only answers from the server itself that carry a status feed the pacer. A later-answer
    // refusal counts against the time the request was sent, and any other status counts as
    // answered. Proxy errors and a status of 0 leave the pacer alone.
    if (pacer_ && !e.FromProxy() && e.Status() > 0) later ? pacer_->Refused(sentAt) : pacer_->Answered();
    // Asked again after the wait (the scene does), not left grey for good; the loader
    // thread is free meanwhile.
    if (later)
      if (const auto wait = LaterWaitSeconds(e.RetryAfter(), 1, std::time(nullptr)))
        a.RetryMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        PoliteLength(SpreadWait(*wait, e.RetryAfter(), std::time(nullptr))))
                        .count();
    // The service answered that it has no such tile: a missing tile, not a failure.
    a.What = e.Status() == 404 ? Answer::NotFound : Answer::Failed;
    a.Failure.Message = e.Message();
    // The bytes are cleared so that a partial body is never decoded.
    a.Bytes.clear();
    return a;
  } catch (const Exception& e) {
    a.Failure.Message = e.Message();
    a.Bytes.clear();
    return a;
  }
  a.What = Answer::Body;
  return a;
}

ServiceProvider::ServiceProvider(TileSource source, ProxySettings proxy,
                             std::shared_ptr<RequestPacer> pacer,
                             std::shared_ptr<const std::atomic<bool>> stop)
    : fetcher_(std::move(source), std::move(proxy), std::move(pacer), std::move(stop)) {}

LoadResult ServiceProvider::Load(const TileId& id) {
  LoadResult r;
  r.Id = id;
  // A refused source fails each tile at once with the refusal's message, before any fetch.
  if (fetcher_.Refusal()) {
    r.Status = LoadStatus::Failed;
    r.Failure.Message = *fetcher_.Refusal();
    return r;
  }
  // Beyond the source's highest zoom nothing is asked for.
  if (const auto beyond = ZoomProblem(fetcher_.Source(), id.Tile.Zoom)) {
    r.Status = LoadStatus::Failed;
    r.Failure.Message = *beyond;
    return r;
  }
  SourceFetcher::Answer a = fetcher_.Fetch(id.Tile);
  // The retry delay is passed on even with a failure, so the scene can ask again once it has
  // passed.
  r.RetryMs = a.RetryMs;
  if (a.What != SourceFetcher::Answer::Body) {
    r.Status = a.What == SourceFetcher::Answer::NotFound ? LoadStatus::Missing : LoadStatus::Failed;
    r.Failure = std::move(a.Failure);
    return r;
  }
  r.Bytes = a.Bytes.size();
  r.Image = DecodeTile(a.Bytes);
  // A body that decodes to nothing, an empty one included, is a corrupt tile rather than a missing
  // one.
  r.Status = r.Image.isNull() ? LoadStatus::Corrupt : LoadStatus::Picture;
  return r;
}

ProjectProvider::ProjectProvider(std::shared_ptr<const ProjectTiles> project)
    : project_(std::move(project)) {}

LoadResult ProjectProvider::Load(const TileId& id) {
  // At or beyond the project's zoom a map tile is read as one project file. Below that zoom it
  // spans several project tiles and is built from them.
  return id.Tile.Zoom >= project_->Zoom ? LoadOne(id) : LoadComposite(id);
}

LoadResult ProjectProvider::LoadOne(const TileId& id) {
  LoadResult r;
  r.Id = id;
  std::string bytes;
  const TileState state = ClassifyTile(TileFileName(project_->Folder, id.Tile.X, id.Tile.Y),
                                       project_->BlankBytes, &bytes);
  r.Bytes = bytes.size();
  r.Status = StatusOf(state);
  if (state == TileState::Blank) r.Image = project_->BlankImage;
  if (state == TileState::Stored) {
    r.Image = DecodeTile(bytes);
    if (r.Image.isNull()) r.Status = LoadStatus::Corrupt;
  }
  // The state seen is written back, with stored files that fail to decode recorded as Damaged, so
  // the shared state follows what loads find.
  project_->State->Record(id.Tile.X, id.Tile.Y, StateFound(state, r.Status));
  return r;
}

const QImage& ProjectProvider::BlankAt(int size) {
  // Scaled blanks are kept per cell size for the provider's life, so a composite scales the blank
  // once however many blank cells it holds. A null blank stays null.
  auto it = blankBySize_.find(size);
  if (it == blankBySize_.end())
    it = blankBySize_
             .emplace(size, project_->BlankImage.isNull()
                                ? QImage()
                                : project_->BlankImage.scaled(size, size, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation))
             .first;
  return it->second;
}

LoadResult ProjectProvider::LoadComposite(const TileId& id) {
  LoadResult r;
  r.Id = id;
  r.Status = LoadStatus::Picture;
  // Example: a project at zoom 16 seen at zoom 14 gives d = 2, n = 4 project tiles a side and s =
  // 64 pixels each. Map tile X = 3 then spans project columns 12 to 15, clamped to the range.
  const int d = project_->Zoom - id.Tile.Zoom;
  const int64_t n = int64_t(1) << d;
  const int s = kTilePixels >> d;
  QImage out(kTilePixels, kTilePixels, QImage::Format_ARGB32_Premultiplied);
  // Cells that are never painted stay transparent, so places outside the range show the map
  // behind.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  const TileRange& range = project_->Range;
  const int64_t x0 = std::max<int64_t>(int64_t(id.Tile.X) * n, range.MinX);
  const int64_t x1 = std::min<int64_t>(int64_t(id.Tile.X) * n + n - 1, range.MaxX);
  const int64_t y0 = std::max<int64_t>(int64_t(id.Tile.Y) * n, range.MinY);
  const int64_t y1 = std::min<int64_t>(int64_t(id.Tile.Y) * n + n - 1, range.MaxY);
  std::string bytes;
  for (int64_t x = x0; x <= x1; ++x)
    for (int64_t y = y0; y <= y1; ++y) {
      // Columns run left to right, while rows are flipped: the highest y of the span lands in the
      // top row.
      const QRect cell(int(x - int64_t(id.Tile.X) * n) * s, int(n - 1 - (y - int64_t(id.Tile.Y) * n)) * s,
                       s, s);
      // A tile outside a shaped project's shape is none of its tiles: tinted, not read.
      if (project_->State->Outside(int(x), int(y))) {
        painter.fillRect(cell, QColor(ProjectState::OutsideColour()));
        continue;
      }
      const TileState state = ClassifyTile(TileFileName(project_->Folder, int(x), int(y)),
                                           project_->BlankBytes, &bytes);
      r.Bytes += bytes.size();
      LoadStatus status = StatusOf(state);
      if (state == TileState::Blank) {
        painter.drawImage(cell, BlankAt(s));
      } else if (state == TileState::Stored) {
        const QImage img = DecodeTile(bytes, s);
        if (img.isNull()) status = LoadStatus::Corrupt;
        else painter.drawImage(cell, img);
      }
      // Missing and corrupt cells get the same placeholder a single tile would; blank and decoded
      // cells are drawn as they are.
      if (status == LoadStatus::Missing || status == LoadStatus::Corrupt)
        PaintPlaceholder(painter, cell, status);
      project_->State->Record(int(x), int(y), StateFound(state, status));
    }
  painter.end();
  // The composite's status is always Picture, even when every cell is missing or corrupt. Its
  // Bytes value sums what ClassifyTile returned for each cell it read.
  r.Image = std::move(out);
  return r;
}

}  // namespace quorvane
