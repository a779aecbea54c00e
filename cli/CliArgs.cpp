/*
 * Reads quorvane-cli's arguments into CliOptions and checks that they fit together. ParseCliArgs
 * walks the words once, storing each option's value, taking the first bare word as the command and
 * every later bare word as a project file. Only after the walk does it check which options the
 * chosen command allows, so the order of words on the line does not matter. AgeSeconds and ZoomsOf
 * turn --older-than and --zoom texts into seconds and lists of zooms, and CliUsage holds the help
 * text.
 */
#include "CliArgs.h"

#include "tiles/TileGrid.h"

#include <charconv>

namespace quorvane {

namespace {

// Every piece between separators is kept, empty ones too: "a,,b" gives three parts and "" gives
// one empty part, so --area can demand exactly four.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    // With no separator left, at is npos and substr has taken the rest of the text.
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The whole text must be one integer in the range of long long. A leading minus is accepted, so
// callers that need a non-negative value check the sign themselves. Trailing characters, overflow
// and empty text give nothing.
std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

// The last character picks the unit. Any other last character leaves the text whole and counts it
// as days, so "7" is 604800 seconds, while "7x" then fails the digit check.
std::optional<long long> AgeSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  long long unit = 86400;
  std::string number = text;
  switch (text.back()) {
    case 'd': unit = 86400; break;
    case 'h': unit = 3600; break;
    case 'm': unit = 60; break;
    case 's': unit = 1; break;
    default: unit = 0;
  }
  if (unit != 0) number.pop_back();
  else unit = 86400;
  // Digits only: no sign, no space, no fraction.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 12)
    return std::nullopt;
  const auto value = WholeNumber(number);
  // The cap of 100 years of 366 days is divided by the unit before multiplying, so the product
  // cannot overflow: "30d" gives 2592000 seconds, while "36601d" is refused because 36601 > 36600.
  constexpr long long kCentury = 100LL * 366 * 86400;
  if (!value || *value > kCentury / unit) return std::nullopt;
  return *value * unit;
}

std::optional<std::vector<std::string>> ZoomsOf(const std::string& text) {
  // The dash is searched for from the second character, so a leading minus such as "-3" is not
  // taken as a range and passes on as a single zoom.
  const size_t dash = text.find('-', 1);
  if (dash == std::string::npos) return std::vector<std::string>{text};
  const auto from = WholeNumber(text.substr(0, dash)), to = WholeNumber(text.substr(dash + 1));
  // Both ends must parse and lie in the grid, and the range must not run backwards: "12-14" gives
  // 12, 13 and 14, "12-12" gives only 12, "14-12" gives nothing.
  if (!from || !to || !ZoomInGrid(*from) || !ZoomInGrid(*to) || *from > *to) return std::nullopt;
  std::vector<std::string> zooms;
  for (long long z = *from; z <= *to; ++z) zooms.push_back(std::to_string(z));
  return zooms;
}

std::optional<CliOptions> ParseCliArgs(const std::vector<std::string>& args, std::string* error) {
  CliOptions o;
  // The reason is stored only when the caller passed somewhere to put it.
  const auto fail = [&](const std::string& why) -> std::optional<CliOptions> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::vector<std::string> words;
  bool commandSeen = false;
  bool olderThanGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // value moves i past the word it takes, so an option's value, even one starting with a dash,
    // is never read as a command or project file.
    const auto value = [&](std::string& into) -> bool {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      o.Help = true;
    } else if (a == "--version") {
      o.Version = true;
    } else if (a == "--json") {
      o.Json = true;
    } else if (a == "--force") {
      o.Force = true;
    } else if (a == "--area" || a == "--zoom" || a == "--threads" || a == "--folder" ||
               a == "--name" || a == "--settings" || a == "--source" || a == "--area-file" ||
               a == "--layer" || a == "--buffer" || a == "--older-than") {
      std::string v;
      if (!value(v)) return fail(a + " needs a value");
      if (a == "--area") {
        const auto parts = Split(v, ',');
        // Because Split keeps empty parts, "1,2,3" fails here while ",,," passes with four empty
        // fields, which later count as no --area at all.
        if (parts.size() != 4) return fail("--area needs LEFT,RIGHT,TOP,BOTTOM");
        o.Left = parts[0], o.Right = parts[1], o.Top = parts[2], o.Bottom = parts[3];
      } else if (a == "--zoom") {
        o.Zoom = v;
      } else if (a == "--threads") {
        o.Threads = v;
      } else if (a == "--folder") {
        o.Folder = v;
      } else if (a == "--name") {
        o.Name = v;
      } else if (a == "--settings") {
        o.SettingsFile = v;
      } else if (a == "--area-file") {
        o.AreaFile = v;
      } else if (a == "--layer") {
        o.Layer = v;
      } else if (a == "--buffer") {
        o.Buffer = v;
      } else if (a == "--older-than") {
        const auto age = AgeSeconds(v);
        if (!age) return fail("--older-than needs an age such as 30d, 12h, 90m or 3600s (a plain number is days): " + v);
        o.OlderThanSeconds = *age;
        olderThanGiven = true;
      } else {
        // The only option left in this branch is --source.
        o.SourceName = v;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + a);
    } else if (!commandSeen) {
      commandSeen = true;
      if (a == "new") o.Which = CliOptions::Command::New;
      else if (a == "run") o.Which = CliOptions::Command::Run;
      else if (a == "repair") o.Which = CliOptions::Command::Repair;
      else if (a == "refresh") o.Which = CliOptions::Command::Refresh;
      else if (a == "status") o.Which = CliOptions::Command::Status;
      else if (a == "estimate") o.Which = CliOptions::Command::Estimate;
      else if (a == "tidy") o.Which = CliOptions::Command::Tidy;
      else return fail("unknown command " + a);
    } else {
      o.Projects.push_back(a);
    }
  }
  // Help and version skip every later check, so they work with any other words on the line.
  if (o.Help || o.Version) return o;
  if (!commandSeen) return fail("no command");
  // Any one non-empty edge counts as --area being given.
  const bool areaGiven = !(o.Left.empty() && o.Right.empty() && o.Top.empty() && o.Bottom.empty());
  if (!o.AreaFile.empty() && areaGiven) return fail("--area and --area-file exclude each other");
  if ((!o.Layer.empty() || !o.Buffer.empty()) && o.AreaFile.empty())
    return fail("--layer and --buffer are for --area-file");
  if (!o.Buffer.empty()) {
    // WholeNumber accepts a sign, so a negative buffer is refused here.
    const auto metres = WholeNumber(o.Buffer);
    if (!metres || *metres < 0 || *metres > 1000000) return fail("--buffer needs metres from 0 to 1000000");
  }
  // Estimate with no project files takes new's arguments; with project files it follows the rules
  // of the project commands below.
  const bool likeNew = o.Which == CliOptions::Command::New ||
                       (o.Which == CliOptions::Command::Estimate && o.Projects.empty());
  if (likeNew) {
    // Each command names itself: an estimate of new's arguments is no new.
    const bool estimate = o.Which == CliOptions::Command::Estimate;
    const std::string command = estimate ? "estimate" : "new";
    if (!o.Projects.empty()) return fail("new takes no project files");
    if (!areaGiven && o.AreaFile.empty()) return fail(command + " needs --area or --area-file");
    if (o.Zoom.empty()) return fail(command + " needs --zoom");
    // An estimate writes nothing: the settings' threads, folder and name stand in for those
    // not given.
    if (!estimate)
      for (const auto& [name, v] : {std::pair{"--threads", &o.Threads}, {"--folder", &o.Folder}, {"--name", &o.Name}})
        if (v->empty()) return fail(std::string("new needs ") + name);
    if (!ZoomsOf(o.Zoom)) return fail("--zoom needs a zoom or a range such as 12-14");
    // The window lets a job of no threads start and end at once; a script asking for that
    // has made a mistake.
    if (const auto threads = WholeNumber(o.Threads); threads && *threads < 1)
      return fail("--threads needs 1 or more");
  } else {
    // Every command other than new, and estimate with project files, takes project files and none
    // of new's fields.
    if (!o.Zoom.empty() || !o.Threads.empty() || !o.Folder.empty() || !o.Name.empty() ||
        areaGiven || !o.AreaFile.empty())
      return fail("--area, --area-file, --zoom, --threads, --folder and --name are for new");
    if (o.Projects.empty()) return fail("no project file");
    if (o.Which == CliOptions::Command::Status && o.Projects.size() != 1)
      return fail("status takes one project file");
  }
  // These last checks hold for every command, whichever branch ran above.
  if (olderThanGiven && o.Which != CliOptions::Command::Refresh) return fail("--older-than is for refresh");
  if (o.Json && o.Which != CliOptions::Command::Status && o.Which != CliOptions::Command::Estimate)
    return fail("--json is for status and estimate");
  return o;
}

std::string CliUsage() {
  return "usage: quorvane-cli new --area LEFT,RIGHT,TOP,BOTTOM --zoom Z|Z1-Z2 --threads N\n"
         "                        --folder DIR --name NAME [--force]\n"
         "       quorvane-cli new --area-file FILE [--layer NAME] [--buffer METRES]\n"
         "                        --zoom Z|Z1-Z2 --threads N --folder DIR --name NAME [--force]\n"
         "       quorvane-cli estimate (--area L,R,T,B | --area-file FILE [--layer NAME] [--buffer METRES])\n"
         "                        --zoom Z|Z1-Z2 [--threads N] [--folder DIR] [--name NAME] [--json]\n"
         "                        (the settings' defaults for those not given)\n"
         "       quorvane-cli estimate PROJECT.vexa|SET.vexaset... [--json]\n"
         "       quorvane-cli run [--force] PROJECT.vexa|SET.vexaset...\n"
         "       quorvane-cli repair PROJECT.vexa|SET.vexaset...\n"
         "       quorvane-cli refresh PROJECT.vexa|SET.vexaset... [--older-than AGE]\n"
         "                        (AGE: 30d, 12h, 90m, 3600s; a plain number is days)\n"
         "       quorvane-cli status PROJECT.vexa|SET.vexaset [--json]\n"
         "       quorvane-cli tidy PROJECT.vexa|SET.vexaset...\n"
         "       quorvane-cli source add --from URL --name NAME [--layer ID] [--style ID]\n"
         "                        [--matrix-set ID] [--format MIME] [--crs CRS]\n"
         "       quorvane-cli source list\n"
         "options of every command:\n"
         "  --settings FILE   the settings file (default: the main window's)\n"
         "  --source NAME     the tile source of that name in the list of sources\n"
         "  -h, --help        this text\n"
         "  --version         the program's version\n"
         "exit status: 0 complete, 1 error, 2 wrong usage, 3 refused by the server,\n"
         "             4 blank or missing tiles left (refresh: tiles failed or not asked),\n"
         "             130 stopped by Ctrl+C or TERM\n"
         "See quorvane-cli(1).\n";
}

}  // namespace quorvane
