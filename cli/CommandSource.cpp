/*
 * Parses and runs "source add" and "source list", which work on the tile source list that sits
 * beside the settings file. Parse splits the arguments into options and bare words, and requires
 * "add" or "list" as the second word. RunSourceCommand loads the settings from --settings or the
 * default path, derives the list's path, and then calls List or Add. List prints each source on
 * one tab-separated line. Add asks the service at --from for its description, makes a named source
 * from it, and writes the list back with that source appended. An Exception thrown along the way
 * ends the command with an error status.
 */
#include "Commands.h"
#include "platform/Texts.h"

#include "capabilities/FetchDescription.h"
#include "project/KeptSource.h"
#include "platform/Paths.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"

#include <algorithm>
#include <optional>

namespace quorvane {

namespace {

// From and Name are the arguments of add; Choice carries the layer, style, matrix set, format and
// CRS chosen from the description.
struct SourceArgs {
  bool Add = false;
  std::string From, Name, SettingsFile;
  SourceChoice Choice;
};

// Each known option takes the next argument as its value. Any other argument that starts with '-'
// and is longer than one character is refused, and everything else is a word. For example, "source
// add --name X --from U" gives the words "source" and "add"; a lone "-" counts as a word.
std::optional<SourceArgs> Parse(const std::vector<std::string>& args, std::string& why) {
  SourceArgs o;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* into = a == "--from"         ? &o.From
                        : a == "--name"       ? &o.Name
                        : a == "--settings"   ? &o.SettingsFile
                        : a == "--layer"      ? &o.Choice.Layer
                        : a == "--style"      ? &o.Choice.Style
                        : a == "--matrix-set" ? &o.Choice.MatrixSet
                        : a == "--format"     ? &o.Choice.Format
                        : a == "--crs"        ? &o.Choice.Crs
                                              : nullptr;
    if (into) {
      if (i + 1 >= args.size()) {
        why = a + " needs a value";
        return std::nullopt;
      }
      *into = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      why = "unknown option " + a;
      return std::nullopt;
    } else {
      words.push_back(a);
    }
  }
  // Only the second word is checked here, and it must be add or list. Any third word is refused.
  if (words.size() != 2 || (words[1] != "add" && words[1] != "list")) {
    why = "source needs add or list";
    return std::nullopt;
  }
  o.Add = words[1] == "add";
  // list accepts --settings and nothing else, so any option that picks or names a source is
  // refused with it.
  const bool choosing = !o.From.empty() || !o.Name.empty() || !o.Choice.Layer.empty() || !o.Choice.Style.empty() ||
                        !o.Choice.MatrixSet.empty() || !o.Choice.Format.empty() || !o.Choice.Crs.empty();
  if (!o.Add && choosing) {
    why = "source list takes only --settings";
    return std::nullopt;
  }
  // add cannot work without an address to ask and a name to store the source under.
  if (o.Add && (o.From.empty() || o.Name.empty())) {
    why = "source add needs --from and --name";
    return std::nullopt;
  }
  return o;
}

// For example, zooms 0 to 19 are shown as "0-19".
std::string ZoomsText(const NamedTileSource& s) {
  return std::to_string(s.MinZoom) + "-" + std::to_string(s.MaxZoom);
}

// A source of another grid names it; a Web Mercator one's line stays as it always was.
std::string GridColumn(const NamedTileSource& s) { return s.Grid.IsWebMercator() ? "" : "\t" + GridLabel(s.Grid); }

int List(const std::string& listPath, CliIo& io) {
  const TileSourceListRead read = ReadTileSources(listPath);
  if (!read.Notice.empty()) io.err << read.Notice << "\n";
  // One source a line, tab-separated for scripts: name, address, zooms, format, attribution,
  // and for a grid other than Web Mercator, the grid.
  for (const NamedTileSource& s : read.Sources) {
    // A source that cannot be used shows only its name and its problem, not its address or zooms.
    if (!s.Problem.empty()) {
      io.out << Tr("CliSource", "[無法使用] ") << s.Name << "\t" << s.Problem << "\n";
      continue;
    }
    // The password is taken out of the address before it is printed.
    io.out << s.Name << "\t" << WithoutPassword(s.Address) << "\t" << ZoomsText(s) << "\t" << s.Format << "\t"
           << s.Attribution << GridColumn(s) << "\n";
  }
  return kExitComplete;
}

int Add(const SourceArgs& o, const AppSettings& settings, const std::string& listPath, CliIo& io) {
  const TileSourceListRead read = ReadTileSources(listPath);
  if (!read.Notice.empty()) io.err << read.Notice << "\n";
  // A duplicate name is refused before the service is asked, so no request is made for it.
  if (std::any_of(read.Sources.begin(), read.Sources.end(), [&](const NamedTileSource& s) { return s.Name == o.Name; })) {
    io.err << QTr("CliSource", "圖源清單中已有同名的圖源: %1").arg(QString::fromStdString(o.Name)).toStdString() << "\n";
    return kExitError;
  }
  // The fetch goes through the chosen source's settings and proxy, but with its user agent and
  // referer cleared, so the service is not sent the chosen source's own headers.
  TileSource asking = TileSourceOf(settings);
  asking.UserAgent.clear();
  asking.Referer.clear();
  const Result<ServiceDescription> service = FetchServiceDescription(o.From, asking, ProxyOf(settings), &io.stop);
  if (!service) {
    io.err << service.error().Message << "\n";
    return kExitError;
  }
  const Result<NamedTileSource> made = SourceFromDescription(*service, o.Choice, o.Name);
  if (!made) {
    io.err << made.error().Message << "\n";
    return kExitError;
  }
  std::vector<NamedTileSource> sources = read.Sources;
  sources.push_back(*made);
  // The list is written with read.KeepOld from the read, passed back as it came.
  WriteTileSources(listPath, sources, read.KeepOld);
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  const QString added = made->Grid.IsWebMercator()
                            ? QTr("CliSource", "已加入圖源 %1: %2 (縮放 %3, %4)")
                                  .arg(q(made->Name), q(WithoutPassword(made->Address)), q(ZoomsText(*made)), q(made->Format))
                            : QTr("CliSource", "已加入圖源 %1: %2 (縮放 %3, %4, 格網 %5)")
                                  .arg(q(made->Name), q(WithoutPassword(made->Address)), q(ZoomsText(*made)), q(made->Format),
                                       q(GridLabel(made->Grid)));
  io.out << added.toStdString() << "\n";
  return kExitComplete;
}

}  // namespace

// Each --settings is skipped together with its value, and the first other argument decides. For
// example, "--settings a.ini source list" gives true, while arguments that end right after
// --settings give false.
bool IsSourceCommand(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--settings") {
      ++i;
      continue;
    }
    return args[i] == "source";
  }
  return false;
}

int RunSourceCommand(const std::vector<std::string>& args, CliIo& io) {
  // -h or --help anywhere prints the usage, even when it stands where an option's value would go.
  if (std::find(args.begin(), args.end(), "--help") != args.end() || std::find(args.begin(), args.end(), "-h") != args.end()) {
    io.out << CliUsage();
    return kExitComplete;
  }
  std::string why;
  const std::optional<SourceArgs> o = Parse(args, why);
  if (!o) {
    io.err << "quorvane-cli: " << why << "\n" << CliUsage();
    return kExitUsage;
  }
  try {
    AppSettings settings;
    settings.SettingsPath = o->SettingsFile.empty() ? io.defaultSettingsPath() : o->SettingsFile;
    // A settings file that was named must exist. The default one is not checked here.
    if (!o->SettingsFile.empty() && !FileExists(o->SettingsFile)) {
      io.err << QTr("CliShared", "找不到設定檔: %1").arg(QString::fromStdString(o->SettingsFile)).toStdString() << "\n";
      return kExitError;
    }
    // The settings are loaded before the list's path is derived from SettingsPath.
    LoadStartupSettings(settings);
    ReloadJobSettings(settings);
    const std::string listPath = TileSourcesPath(settings.SettingsPath);
    return o->Add ? Add(*o, settings, listPath, io) : List(listPath, io);
  } catch (const Exception& e) {
    io.err << e.Detailed() << "\n";
    return kExitError;
  }
}

}  // namespace quorvane
