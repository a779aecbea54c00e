#pragma once
#include "TempDir.h"
#include "TileServerProcess.h"

#include <memory>
#include <string>
#include <vector>

// Test code names the program's types as the program does.
using namespace quorvane;

// A tile service serving a folder of stored tiles, with optional fault rules, and a save
// folder for the tiles a test fetches.
class WorkerFixture {
public:
  // Stores a distinct picture for each tile (x, y) of zoom in the service's folder.
  void StoreTile(int x, int y, int zoom);
  void StoreRange(int minX, int maxX, int minY, int maxY, int zoom);
  // Starts the service; rules in the tile service's rules format (may be empty).
  void StartServer(const std::string& rules = "");

  static std::string TileBytes(int x, int y, int zoom);
  std::string BaseUrl() const { return server->baseUrl(); }
  // The keys the service was asked for, in order of arrival.
  std::vector<std::string> RequestedKeys() const;

  TempDir served;
  TempDir save;  // the job's SavePath
  std::unique_ptr<TileServerProcess> server;
};

std::string BlankTileBytes();

