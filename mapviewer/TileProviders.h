#pragma once
#include "TileCache.h"
#include "TileId.h"
#include "settings/AppSettings.h"
#include "platform/RequestPacer.h"
#include "settings/TileSource.h"

#include <optional>
#include "platform/Result.h"
#include "tiles/TileFileRead.h"
#include "tiles/TileRange.h"

#include <QImage>
#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace quorvane {

class ProjectState;
class THttpClient;

// What one load gave: the tile's state as the cache keeps it (Failed among the states, shown
// and asked again later), with its picture or why it failed.
struct LoadResult {
  TileId Id;
  LoadStatus Status = LoadStatus::Missing;
  QImage Image;
  Problem Failure;      // why a Failed load failed
  size_t Bytes = 0;     // of the tile as received
  long long RetryMs = -1;  // a "later" answer (429/503): ask again after this long
  bool BeyondLimit = false;  // a warp that would read too many tiles: nothing drawn
};

// How a loader thread turns a tile into a picture; every thread has its own.
class TileProvider {
public:
  virtual ~TileProvider() = default;
  virtual LoadResult Load(const TileId& id) = 0;
};

// One tile of a source asked for through the client the download workers use (the proxy
// applied when it is on), in turn at the shared request rate. The client is made on first
// use, on the calling thread: one object per thread.
class SourceFetcher {
public:
  struct Answer {
    enum Kind { Body, NotFound, Failed } What = Failed;
    std::string Bytes;
    Problem Failure;         // why it failed, or what the server said for NotFound
    long long RetryMs = -1;  // a "later" answer (429/503): ask again after this long
  };

  // pacer (may be null): the request rate shared with the other loader threads; stop (may
  // be null) ends a wait for a turn, and the fetch then fails.
  SourceFetcher(TileSource source, ProxySettings proxy,
                std::shared_ptr<RequestPacer> pacer = nullptr,
                std::shared_ptr<const std::atomic<bool>> stop = nullptr);
  ~SourceFetcher();
  const TileSource& Source() const { return source_; }
  // Why the source cannot be asked at all; nothing when it can.
  const std::optional<std::string>& Refusal() const { return problem_; }
  // The tile of the source's own grid (its level as Zoom).
  Answer Fetch(const Tile& tile);

private:
  const TileSource source_;
  const std::optional<std::string> problem_;  // a source that cannot be asked is never asked
  const ProxySettings proxy_;
  const std::shared_ptr<RequestPacer> pacer_;
  const std::shared_ptr<const std::atomic<bool>> stop_;
  std::unique_ptr<THttpClient> client_;
};

// The tile service's Web Mercator tiles.
class ServiceProvider : public TileProvider {
public:
  ServiceProvider(TileSource source, ProxySettings proxy,
                std::shared_ptr<RequestPacer> pacer = nullptr,
                std::shared_ptr<const std::atomic<bool>> stop = nullptr);
  LoadResult Load(const TileId& id) override;

private:
  SourceFetcher fetcher_;
};

// What the loader threads share about an opened project; read-only once made.
struct ProjectTiles {
  uint32_t Source = 0;
  int Zoom = 0;
  TileRange Range;
  std::string Folder;  // the tile folder, ending in "/"
  std::string BlankBytes;
  QImage BlankImage;
  ProjectState* State = nullptr;  // outlives the loaders
};

// A project's tile folder. A tile of the project's zoom is its file; a tile of a lower zoom
// is a picture of the project tiles it covers, each decoded at its reduced size (the JPEG
// decoder scales while it decodes), missing and corrupt ones drawn as such. Every file is
// classified first (ClassifyTile), and what was found recorded in the project's states.
class ProjectProvider : public TileProvider {
public:
  explicit ProjectProvider(std::shared_ptr<const ProjectTiles> project);
  LoadResult Load(const TileId& id) override;

  // Below this many zoom levels under the project's, tiles are no longer put together.
  static constexpr int kMaxCompositeDepth = 6;

private:
  LoadResult LoadOne(const TileId& id);
  LoadResult LoadComposite(const TileId& id);
  const QImage& BlankAt(int size);

  std::shared_ptr<const ProjectTiles> project_;
  std::map<int, QImage> blankBySize_;
};

// A tile's bytes as a picture, decoded at size x size when size is below the picture's;
// a null image when the bytes are no picture, or a picture whose header gives a side
// beyond kMaxTileSide (never decoded).
QImage DecodeTile(const std::string& bytes, int size = 0);

}  // namespace quorvane
