// The command line read and handed to its command (one file each, see Commands.h).
#include "CliCommands.h"
#include "CliShared.h"
#include "Commands.h"

#include <filesystem>

namespace quorvane {

int RunCli(const std::vector<std::string>& args, CliIo& io) {
  if (IsSourceCommand(args)) return RunSourceCommand(args, io);
  std::string why;
  std::optional<CliOptions> o = ParseCliArgs(args, &why);
  if (!o) {
    io.err << "quorvane-cli: " << why << "\n" << CliUsage();
    return kExitUsage;
  }
  if (o->Help) {
    io.out << CliUsage();
    return kExitComplete;
  }
  if (o->Version) {
    io.out << "Quorvane " << QV_VERSION << "\n";
    return kExitComplete;
  }
  // A project named from the current folder ("Taipei.vexa") is that folder's: its files are
  // found from its path.
  CliOptions options = *o;
  for (std::string& path : options.Projects) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.lexically_normal().string();
  }
  o = options;
  try {
    // Status and tidy read no settings: they work with what the project holds.
    if (o->Which == CliOptions::Command::Status) return StatusCommand(*o, io);
    if (o->Which == CliOptions::Command::Tidy) return TidyCommand(*o, io);
    int code = kExitComplete;
    const std::optional<AppSettings> settings = LoadCliSettings(*o, io, &code);
    if (!settings) return code;
    NoteUnusedSource(*o, *settings, io);
    switch (o->Which) {
      case CliOptions::Command::New: return NewCommand(*o, *settings, io);
      case CliOptions::Command::Estimate: return EstimateCommand(*o, *settings, io);
      case CliOptions::Command::Run: return RunCommand(*o, *settings, io);
      case CliOptions::Command::Repair: return RepairCommand(*o, *settings, io);
      case CliOptions::Command::Refresh: return RefreshCommand(*o, *settings, io);
      case CliOptions::Command::Status:
      case CliOptions::Command::Tidy: break;
    }
  } catch (const std::exception& e) {
    io.err << ShownError(e) << "\n";
    return kExitError;
  }
  return kExitError;
}

}  // namespace quorvane
