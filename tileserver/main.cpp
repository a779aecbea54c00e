// tileserver: answers GET /kh?...&t=KEY (and the XYZ, TMS and quadkey paths other programs
// use) with map tiles for local use and tests.
#include "FaultRules.h"
#include "FolderSource.h"
#include "MapSource.h"
#include "MbtilesSource.h"
#include "PendingMapSource.h"
#include "ProjectSource.h"
#include "RenderedSource.h"
#include "RequestLog.h"
#include "Server.h"
#include "platform/FileRead.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "settings/AppSettings.h"
#include "settings/ProgramFiles.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <future>
#include <pthread.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {

struct Options {
  tileserver::ServerOptions server;
  std::string mbtiles, folder, project, image = tileserver::kDefaultWorldImage, rules, requestLog;
  std::string mapData;  // empty: mapdata/map.gpkg beside the program
  bool plain = false;
  int cacheMb = 64;

  bool rendered() const { return mbtiles.empty() && folder.empty() && project.empty(); }
};

std::string DefaultMapData() { return MapDataPath(ProgramFolder()); }

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: tileserver [options]\n"
               "Tiles: /kh?t=KEY, /{z}/{x}/{y}.jpg (XYZ), /tms/{z}/{x}/{y}.jpg, /quadkey/{q}.jpg;\n"
               "/tiles.json (TileJSON) and / (a map page); WMTS at\n"
               "/wmts/1.0.0/WMTSCapabilities.xml and /wmts?SERVICE=WMTS&REQUEST=GetCapabilities\n"
               "(a project of another grid than Web Mercator: its own tiles as WMTS, warped\n"
               "Web Mercator tiles on the other routes).\n"
               "  --address A         listen address (default 127.0.0.1: this machine only;\n"
               "                      0.0.0.0 serves the whole network, an explicit choice)\n"
               "  --port P            listen port (default 8950; 0 picks a free port)\n"
               "  --mbtiles FILE      serve tiles from an MBTiles file\n"
               "  --folder DIR        serve files named KEY.jpg from a folder\n"
               "  --project FILE      serve a downloaded project's tiles (blank ones as missing)\n"
               "  --image FILE        world picture to render tiles from\n"
               "                      (default %s)\n"
               "  --map-data FILE     coastlines, borders and places drawn over it\n"
               "                      (default mapdata/map.gpkg beside the program)\n"
               "  --plain             the world picture alone, without the map data\n"
               "  --cache-mb N        memory for rendered, folder and warped tiles (default 64;\n"
               "                      0 turns it off)\n"
               "  --rules FILE        fault rules: delays, errors, closed connections\n"
               "  --request-log FILE  append one line per request\n"
               "  --threads N         requests answered at once (default 256)\n"
               "  --max-connections N open connections at most (default 4096)\n"
               "  --head-timeout S    seconds a client has to send a whole request head\n"
               "                      (default 10)\n"
               "  --verbose           print one line per answer\n",
               tileserver::kDefaultWorldImage);
}

// A socket passed by the service manager (socket activation: LISTEN_PID is this process
// and LISTEN_FDS counts the sockets from fd 3), or -1.
int HandedOverSocket() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  if (!pid || !fds || std::atol(pid) != long(getpid()) || std::atoi(fds) < 1) return -1;
  return 3;
}

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "tileserver: %s\n", message.c_str());
  PrintUsage(stderr);
  std::exit(2);
}

int ParseInt(const std::string& name, const std::string& value, int lo, int hi) {
  try {
    size_t used = 0;
    int n = std::stoi(value, &used);
    if (used == value.size() && n >= lo && n <= hi) return n;
  } catch (const std::exception&) {
  }
  UsageError(name + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi));
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  bool haveImage = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("Quorvane %s\n", QV_VERSION);
      std::exit(0);
    }
    if (arg == "--verbose") {
      o.server.Verbose = true;
      continue;
    }
    if (arg == "--plain") {
      o.plain = true;
      continue;
    }
    static const char* const kWithValue[] = {"--address", "--port", "--mbtiles", "--folder", "--project",
                                             "--image", "--map-data", "--cache-mb", "--rules",
                                             "--request-log", "--threads",
                                             "--max-connections", "--head-timeout"};
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (std::find(std::begin(kWithValue), std::end(kWithValue), arg) == std::end(kWithValue)) {
      UsageError("unknown option " + arg);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      UsageError(arg + " needs a value");
    }
    if (arg == "--address") o.server.Address = value;
    else if (arg == "--port") o.server.Port = ParseInt(arg, value, 0, 65535);
    else if (arg == "--mbtiles") o.mbtiles = value;
    else if (arg == "--folder") o.folder = value;
    else if (arg == "--project") o.project = value;
    else if (arg == "--image") o.image = value, haveImage = true;
    else if (arg == "--map-data") o.mapData = value;
    else if (arg == "--cache-mb") o.cacheMb = ParseInt(arg, value, 0, 1 << 20);
    else if (arg == "--rules") o.rules = value;
    else if (arg == "--request-log") o.requestLog = value;
    else if (arg == "--threads") o.server.Threads = ParseInt(arg, value, 1, 4096);
    else if (arg == "--max-connections") o.server.MaxConnections = ParseInt(arg, value, 1, 1 << 20);
    else if (arg == "--head-timeout") o.server.HeadTimeoutSeconds = ParseInt(arg, value, 1, 3600);
    else UsageError("unknown option " + arg);
  }
  if (int(!o.mbtiles.empty()) + int(!o.folder.empty()) + int(!o.project.empty()) + int(haveImage) > 1)
    UsageError("choose one of --mbtiles, --folder, --project, --image");
  if ((o.plain || !o.mapData.empty()) && !o.rendered())
    UsageError("--plain and --map-data go with rendered tiles only");
  if (o.plain && !o.mapData.empty()) UsageError("--plain draws no map data");
  return o;
}

// The files the options name must be regular files when they exist: a pipe or a device
// would hold the start for ever before the service listens, and the request log is
// appended to, never a device. A missing file is left to its reader's own message.
std::string NotARegularFile(const Options& o) {
  const std::pair<const char*, std::string> named[] = {
      {"--mbtiles", o.mbtiles},
      {"--project", o.project},
      {"--rules", o.rules},
      {"--request-log", o.requestLog},
      {"--image", o.rendered() ? o.image : std::string()},
      {"--map-data", o.rendered() && !o.plain ? (o.mapData.empty() ? DefaultMapData() : o.mapData) : std::string()},
  };
  for (const auto& [option, path] : named) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    return std::string(option) + " " + path + ": not a regular file";
  }
  return {};
}

std::unique_ptr<tileserver::TileStore> MakeSource(const Options& o) {
  if (!o.mbtiles.empty()) return std::make_unique<tileserver::MbtilesSource>(o.mbtiles);
  const size_t cacheBytes = size_t(o.cacheMb) << 20;
  if (!o.folder.empty()) return std::make_unique<tileserver::FolderSource>(o.folder, cacheBytes);
  if (!o.project.empty()) {
    std::string blank;
    // Without the blank picture beside the program, only empty files count as blank.
    if (ReadRegularFile(BlankTilePath(ProgramFolder()), blank, size_t(1) << 20) != ReadResult::Ok) blank.clear();
    return std::make_unique<tileserver::ProjectSource>(o.project, blank, cacheBytes);
  }
  if (o.plain) return std::make_unique<tileserver::RenderedSource>(o.image, cacheBytes);
  // A first build makes the default map data while the programs already run.
  if (o.mapData.empty() && access(DefaultMapData().c_str(), F_OK) != 0) {
    std::fprintf(stderr, "tileserver: no map data at %s yet; the world picture alone until it is there\n",
                 DefaultMapData().c_str());
    return std::make_unique<tileserver::PendingMapSource>(o.image, DefaultMapData(), cacheBytes);
  }
  return std::make_unique<tileserver::MapSource>(o.image, o.mapData.empty() ? DefaultMapData() : o.mapData,
                                                 cacheBytes);
}

}  // namespace

}  // namespace quorvane

using namespace quorvane;

int main(int argc, char** argv) {
  // Signals are taken by sigwait below; block them before any thread exists.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up must not kill the server while it writes.
  std::signal(SIGPIPE, SIG_IGN);

  Options options = ParseOptions(argc, argv);
  if (const std::string problem = NotARegularFile(options); !problem.empty()) {
    std::fprintf(stderr, "tileserver: %s\n", problem.c_str());
    return 1;
  }
  // TERM and INT are acted on from the start: before the service listens (a slow file)
  // they end it at once; afterwards they stop it as below.
  static std::atomic<bool> listening{false};
  static std::promise<int> signalled;
  std::thread stopWatch([stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (!listening) {
      std::fprintf(stderr, "tileserver: stopped before listening\n");
      std::_Exit(1);
    }
    signalled.set_value(signal);
  });
  stopWatch.detach();
  // Place names need Qt's fonts, and so an application object; this program shows no window.
  std::optional<QGuiApplication> gui;
  int guiArgc = 1;
  if (options.rendered() && !options.plain) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A service has no runtime folder; Qt's remark about it is no failure of ours.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (!text.startsWith("QStandardPaths:")) std::fprintf(stderr, "tileserver: %s\n", qPrintable(text));
      if (type == QtFatalMsg) std::abort();
    });
    gui.emplace(guiArgc, argv);
  }
  // Its messages to people in the interface's language: translations need an application.
  std::optional<QCoreApplication> core;
  if (!gui) core.emplace(guiArgc, argv);
  // The application takes the C library's locale from the environment; the pages' numbers
  // (TileJSON bounds) and the request log stay in the C locale's form whatever it is.
  std::setlocale(LC_ALL, "C");
  quorvane::LoadInterfaceTexts(quorvane::SettingsFilePath(quorvane::ProgramFolder()));
  std::optional<tileserver::TileServer> server;
  int port = 0;
  try {
    tileserver::FaultRules rules;
    if (!options.rules.empty()) {
      try {
        rules = tileserver::FaultRules::Load(options.rules);
      } catch (const tileserver::RulesError& e) {
        throw std::runtime_error("bad rule in " + options.rules + ", " + e.what());
      }
    }
    auto source = MakeSource(options);
    std::unique_ptr<tileserver::RequestLog> log;
    if (!options.requestLog.empty())
      log = std::make_unique<tileserver::RequestLog>(options.requestLog);
    server.emplace(options.server, std::move(source), std::move(rules), std::move(log));
    port = HandedOverSocket() >= 0 ? server->Adopt(HandedOverSocket()) : server->Bind();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tileserver: %s\n", e.what());
    return 1;
  }
  std::printf("listening on %s:%d\n", options.server.Address.c_str(), port);
  std::fflush(stdout);
  listening = true;

  std::atomic<bool> finished{false}, stopping{false};
  std::thread serving([&] {
    server->Run();
    finished = true;
    // Wakes the sigwait below if serving ended by itself.
    if (!stopping) kill(getpid(), SIGTERM);
  });
  signalled.get_future().wait();
  const bool endedByItself = finished;
  stopping = true;
  // Stop() is a no-op until the server loop has started, so repeat it briefly.
  for (int i = 0; i < 40 && !finished; ++i) {
    server->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!finished) {
    // Open keep-alive connections would hold the thread pool for seconds; nothing is
    // buffered (the request log is flushed per line), so leave now.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  serving.join();
  if (endedByItself) {
    std::fprintf(stderr, "tileserver: stopped serving unexpectedly\n");
    return 1;
  }
  return 0;
}
