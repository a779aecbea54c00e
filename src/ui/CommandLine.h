#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The command line of a windowed program, read before any window exists: --help and
// --version answer and end it, an unknown option is a usage error (status 2), a missing
// display is said in words (status 1) instead of the toolkit's abort. What is left are the
// files named (at most maxFiles of them).
struct DesktopArgs {
  std::optional<int> exitNow;  // set: end with this status, all said
  std::vector<std::string> files;
};

// usage: the whole usage text (ends with a line break).
DesktopArgs ReadDesktopArgs(int argc, char** argv, const std::string& program,
                            const std::string& usage, size_t maxFiles);

// "Quorvane 3.0": what --version prints.
std::string VersionText();

}  // namespace quorvane
