#include "TileSources.h"

#include "ProjectState.h"
#include "TilePalette.h"
#include "platform/HttpClient.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace quorvane {

QImage DecodeTile(const std::string& bytes, int size) {
  if (bytes.empty()) return {};
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size from the header only: a picture larger than any tile (or of no size the header
  // tells) is never decoded, since that could take gigabytes.
  const QSize full = reader.size();
  if (!full.isValid() || full.width() > kMaxTileSide || full.height() > kMaxTileSide) return {};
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

ServiceSource::ServiceSource(std::string base, ProxySettings proxy)
    : base_(std::move(base)), proxy_(std::move(proxy)) {}

ServiceSource::~ServiceSource() = default;

LoadResult ServiceSource::Load(const TileId& id) {
  LoadResult r;
  r.id = id;
  std::string body;
  try {
    if (!client_) client_ = CreateTileClient(proxy_);
    client_->Get(TileUrl(base_, TileKey(id.x, id.y, id.z)), body);
  } catch (const EHttpError& e) {
    // The service answered that it has no such tile: a missing tile, not a failure.
    r.status = e.Status() == 404 ? LoadStatus::Missing : LoadStatus::Failed;
    r.message = e.Message();
    return r;
  } catch (const Exception& e) {
    r.status = LoadStatus::Failed;
    r.message = e.Message();
    return r;
  }
  r.bytes = body.size();
  r.image = DecodeTile(body);
  r.status = r.image.isNull() ? LoadStatus::Corrupt : LoadStatus::Picture;
  return r;
}

ProjectSource::ProjectSource(std::shared_ptr<const ProjectTiles> project)
    : p_(std::move(project)) {}

LoadResult ProjectSource::Load(const TileId& id) {
  return id.z >= p_->zoom ? LoadOne(id) : LoadComposite(id);
}

LoadResult ProjectSource::LoadOne(const TileId& id) {
  LoadResult r;
  r.id = id;
  std::string bytes;
  const std::string path = TileFileName(p_->folder, id.x, id.y);
  switch (ReadTileFile(path, bytes)) {
    case TileReadResult::Ok: break;
    case TileReadResult::Missing:
      r.status = LoadStatus::Missing;
      p_->state->Record(id.x, id.y, TileState::Missing);
      return r;
    default:
      // A file is there, but no picture can come from it (a pipe, a file beyond the size
      // limit, one that cannot be read): shown as a corrupt tile, never waited for.
      r.status = LoadStatus::Corrupt;
      p_->state->Record(id.x, id.y, TileState::Stored);
      return r;
  }
  r.bytes = bytes.size();
  if (!p_->blankBytes.empty() && bytes == p_->blankBytes) {
    r.status = LoadStatus::Blank;
    r.image = p_->blankImage;
    p_->state->Record(id.x, id.y, TileState::Blank);
    return r;
  }
  p_->state->Record(id.x, id.y, TileState::Stored);
  r.image = DecodeTile(bytes);
  r.status = r.image.isNull() ? LoadStatus::Corrupt : LoadStatus::Picture;
  return r;
}

const QImage& ProjectSource::BlankAt(int size) {
  auto it = blankBySize_.find(size);
  if (it == blankBySize_.end())
    it = blankBySize_
             .emplace(size, p_->blankImage.isNull()
                                ? QImage()
                                : p_->blankImage.scaled(size, size, Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation))
             .first;
  return it->second;
}

LoadResult ProjectSource::LoadComposite(const TileId& id) {
  LoadResult r;
  r.id = id;
  r.status = LoadStatus::Picture;
  const int d = p_->zoom - id.z;
  const int64_t n = int64_t(1) << d;
  const int s = kTilePixels >> d;
  QImage out(kTilePixels, kTilePixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  const TileRange& range = p_->range;
  const int64_t x0 = std::max<int64_t>(int64_t(id.x) * n, range.MinX);
  const int64_t x1 = std::min<int64_t>(int64_t(id.x) * n + n - 1, range.MaxX);
  const int64_t y0 = std::max<int64_t>(int64_t(id.y) * n, range.MinY);
  const int64_t y1 = std::min<int64_t>(int64_t(id.y) * n + n - 1, range.MaxY);
  std::string bytes;
  for (int64_t x = x0; x <= x1; ++x)
    for (int64_t y = y0; y <= y1; ++y) {
      const QRect cell(int(x - int64_t(id.x) * n) * s, int(n - 1 - (y - int64_t(id.y) * n)) * s,
                       s, s);
      const TileReadResult got = ReadTileFile(TileFileName(p_->folder, int(x), int(y)), bytes);
      if (got == TileReadResult::Missing) {
        PaintPlaceholder(painter, cell, LoadStatus::Missing);
        p_->state->Record(int(x), int(y), TileState::Missing);
        continue;
      }
      if (got != TileReadResult::Ok) {  // as in LoadOne
        PaintPlaceholder(painter, cell, LoadStatus::Corrupt);
        p_->state->Record(int(x), int(y), TileState::Stored);
        continue;
      }
      r.bytes += bytes.size();
      if (!p_->blankBytes.empty() && bytes == p_->blankBytes) {
        painter.drawImage(cell, BlankAt(s));
        p_->state->Record(int(x), int(y), TileState::Blank);
        continue;
      }
      p_->state->Record(int(x), int(y), TileState::Stored);
      const QImage img = DecodeTile(bytes, s);
      if (img.isNull()) PaintPlaceholder(painter, cell, LoadStatus::Corrupt);
      else painter.drawImage(cell, img);
    }
  painter.end();
  r.image = std::move(out);
  return r;
}

}  // namespace quorvane
