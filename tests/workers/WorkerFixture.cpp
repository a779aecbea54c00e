/*
 * Gives each worker test a tile service over a folder of stored tiles, plus a folder to save
 * fetched tiles. Tiles are written under the served folder's tiles directory, named by their tile
 * key, each holding a picture made from its own coordinates. StartServer runs a TileServerProcess
 * over that directory. RequestedKeys then reads back what the service was asked for, so it needs
 * StartServer to have run first.
 */
#include "WorkerFixture.h"

#include "WholePictures.h"

#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <filesystem>

using namespace quorvane;

std::string WorkerFixture::TileBytes(int x, int y, int zoom) {
  // A whole picture, other for every place; a NUL inside: stored as received.
  return TaggedJpeg("tile " + std::to_string(x) + "," + std::to_string(y) + " z" + std::to_string(zoom) +
                    std::string(1, '\0'));
}

void WorkerFixture::StoreTile(int x, int y, int zoom) {
  std::filesystem::create_directories(served.path() + "tiles");
  // TileKey takes the tile as {zoom, x, y}, not in this method's argument order.
  WriteWholeFile(served.file("tiles/" + TileKey({zoom, x, y}) + ".jpg"), TileBytes(x, y, zoom));
}

void WorkerFixture::StoreRange(int minX, int maxX, int minY, int maxY, int zoom) {
  // Both ranges are inclusive: StoreRange(10, 11, 20, 24, 13) stores 2 × 5 = 10 tiles.
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y) StoreTile(x, y, zoom);
}

void WorkerFixture::StartServer(const std::string& rules) {
  std::filesystem::create_directories(served.path() + "tiles");
  std::vector<std::string> args = {"--folder", served.file("tiles")};
  // With empty rules no --rules argument is passed and no rules file is written.
  if (!rules.empty()) {
    args.push_back("--rules");
    args.push_back(TileServerProcess::writeRulesFile(served.path(), rules));
  }
  server = std::make_unique<TileServerProcess>(args);
}

std::vector<std::string> WorkerFixture::RequestedKeys() const {
  std::vector<std::string> keys;
  for (const auto& r : server->requests()) keys.push_back(r.key);
  return keys;
}

std::string BlankTileBytes() { return ReadWholeFile(BlankTilePath()); }
