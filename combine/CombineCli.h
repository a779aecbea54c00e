#pragma once
#include "combine/Combiner.h"
#include "combine/TileSelection.h"

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvane {

// The command line: combine PROJECT.vexa... OUTPUT [options] (a set file NAME.vexaset in
// place of projects). It runs without a window and prints its progress on stderr, for
// scripts and servers.

struct CommandLine {
  bool Help = false;
  std::string ProjectPath, OutputPath;
  std::vector<std::string> MoreProjects;  // after the first, when several are given
  std::optional<OutputFormat> Format;  // from OUTPUT's extension when absent
  std::optional<std::pair<long long, long long>> Columns, Rows;
  std::optional<std::vector<double>> Area;  // left, right, top, bottom
  int Quality = 85;
  std::optional<int> MinZoom;
  bool Force = false;
  bool OziMap = false;      // --ozi-map
  bool PlainTiles = false;  // --no-dedup
  std::optional<std::pair<int, int>> Levels;  // --levels A-B: lowest, highest
  std::optional<Resampling> Resample;         // --resampling R

  // The part that Columns, Rows and Area name.
  PartChoice Part() const;
};

// args without the program's name. On a mistake: nothing, with the reason in *error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error);

std::string UsageText();

// "A-B" with whole numbers 0 <= A <= B <= 30 (the levels of a warp); nothing otherwise.
std::optional<std::pair<int, int>> ParseLevels(const std::string& text);

// Exit codes.
inline constexpr int kExitDone = 0, kExitFailed = 1, kExitUsage = 2, kExitCancelled = 3;

// Parses, runs and reports; progress lines go to err. The blank tile lies at blankTilePath.
int RunCommandLine(const std::vector<std::string>& args, const std::string& blankTilePath,
                   std::ostream& out, std::ostream& err, const std::atomic<bool>& cancel);

}  // namespace quorvane
