#pragma once
#include "project/JobParams.h"
#include "settings/AppSettings.h"
#include "settings/TileSource.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// What a job will take before any tile of it is fetched: tiles per zoom, bytes, time and
// the room it has.
struct ZoomCount {
  int Zoom = 0;
  long long Tiles = 0;
};

struct JobEstimate {
  std::vector<ZoomCount> Zooms;  // in the order of the jobs given
  long long Tiles = 0;
  int Sampled = 0;             // tiles fetched to measure their size (0: none answered)
  bool FromBlankSize = false;  // no sample: the bytes are the blank picture's size
  long long BytesPerTile = 0;
  unsigned long long Bytes = 0;  // capped at the largest long long (ProductBytes)
  double SecondsAtRate = -1;    // at the source's request rate; -1: the source sets none
  double SecondsMeasured = -1;  // at the sample's speed with the job's workers; -1: no sample
  int Threads = 0;              // the most workers of any zoom (SecondsMeasured takes each zoom's own)
  double RequestsPerSecond = 0;  // the source's rate; 0: none
  std::optional<unsigned long long> FreeBytes;  // of the save folder; none when unknown
  bool ExceedsFreeSpace() const { return FreeBytes && Bytes > *FreeBytes; }
  // Whether the sample has told the size: a count alone (CountJobTiles) knows no size.
  bool Measured() const { return Sampled > 0 || FromBlankSize; }
};

struct EstimateRequest {
  TileSource Source;
  std::vector<PreparedJob> Jobs;  // one per zoom; a shape's jobs carry its coverage
  std::string Folder;             // the save folder (free space)
  int SampleTiles = 20;
  ProxySettings Proxy;            // as the workers go through it
  int SleepSeconds = 0;           // the workers' pause after each stored tile
  std::string BlankPicture;       // empty: the blank picture beside the program
};

// The tiles the sample asks for: up to count of them, spread evenly over the tiles of all
// the jobs (zoom after zoom, each zoom column by column), only tiles of a shape where a job
// has one. Never more than there are tiles, no tile twice.
std::vector<Tile> SampleTilesOf(const std::vector<PreparedJob>& jobs, int count);

// The counts and the free space, without a request.
JobEstimate CountJobTiles(const EstimateRequest& request);
// With up to request.SampleTiles tiles fetched from the source, spread over the area and
// the zooms, by the workers' client (their User-Agent, proxy, CA file and the source's
// shared rate); nothing is stored. Blocks: run it off the window's thread. stop, when set,
// ends the sampling early.
JobEstimate EstimateJob(const EstimateRequest& request, const std::atomic<bool>* stop = nullptr);

// bytesPerTile times tiles, capped at the largest long long rather than wrapping.
unsigned long long ProductBytes(long long bytesPerTile, long long tiles);

// Whether a job of these tiles could need more than free bytes at all: when even tiles of
// the largest size a tile source gives would fit, no sample is needed to know it fits.
inline constexpr long long kLargestTileBytes = 2 << 20;
bool MayExceedFreeSpace(const JobEstimate& counted);

// The estimate in words, one line each (the window's question, the viewer's panel, the
// command line): the counts, then the size and time. A count not yet measured says its size
// is being sampled; no size is ever guessed.
std::vector<std::string> EstimateLines(const JobEstimate& estimate);
std::vector<std::string> CountLines(const JobEstimate& estimate);
std::vector<std::string> SizeLines(const JobEstimate& estimate);

// "h:mm:ss" of a number of seconds (rounded up).
std::string DurationText(double seconds);

// The refusal of a job that would not fit, with how to go on all the same.
std::string NoRoomText(const JobEstimate& estimate, const std::string& folder);

}  // namespace quorvane
