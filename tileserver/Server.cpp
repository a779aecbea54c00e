#include "Server.h"

#include "ServicePages.h"
#include "TileRoutes.h"
#include "WmtsDocument.h"
#include "WmtsRoutes.h"

#include "ConnectionLoop.h"
#include "platform/HttpDate.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace tileserver {

namespace {

constexpr int kRequestsPerConnection = 10000;

// Gives access to the listening socket, whose backlog the library fixes at 5, and to the
// library's answering of one request (its own loop gives each connection a thread).
class HttpServer : public httplib::Server {
public:
  void RaiseBacklog() { ::listen(svr_sock_, SOMAXCONN); }
  void Adopt(int fd) { svr_sock_ = fd; }
  int ListeningSocket() const { return svr_sock_; }
  bool Answer(httplib::Stream& stream, bool lastRequest, bool& closeConnection) {
    return process_request(stream, lastRequest, closeConnection, nullptr);
  }
};

// Raises the open-file limit as far as the hard limit allows and returns how many
// connections fit under it, leaving room for the files the workers open.
int AllowedConnections(int wanted, int workers) {
  const rlim_t spare = rlim_t(workers) + 64;
  const rlim_t need = rlim_t(wanted) + spare;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return wanted;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < need) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? need : std::min(need, lim.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= need) return wanted;
  return lim.rlim_cur > spare + 16 ? static_cast<int>(lim.rlim_cur - spare) : 16;
}

ConnectionLimits LimitsFor(const ServerOptions& o, bool answersAtOnce) {
  ConnectionLimits limits;
  limits.InlineAnswers = answersAtOnce;
  limits.Workers = std::max(1, o.Threads);
  limits.MaxConnections = AllowedConnections(std::max(1, o.MaxConnections), limits.Workers);
  limits.HeadTimeout = std::chrono::seconds(std::max(1, o.HeadTimeoutSeconds));
  limits.IdleTimeout = std::chrono::seconds(std::max(1, o.KeepAliveSeconds));
  limits.MaxRequestsPerConnection = kRequestsPerConnection;
  return limits;
}

// The headers the client sent: the library adds its own for the socket's addresses.
HeaderList ClientHeaders(const httplib::Request& req) {
  const std::pair<const char*, std::string> added[] = {
      {"REMOTE_ADDR", req.remote_addr},
      {"REMOTE_PORT", std::to_string(req.remote_port)},
      {"LOCAL_ADDR", req.local_addr},
      {"LOCAL_PORT", std::to_string(req.local_port)}};
  bool skipped[4] = {};
  HeaderList headers;
  for (const auto& [name, value] : req.headers) {
    bool isAdded = false;
    for (int i = 0; i < 4 && !isAdded; ++i)
      if (!skipped[i] && name == added[i].first && value == added[i].second)
        isAdded = skipped[i] = true;
    if (!isAdded) headers.emplace_back(name, value);
  }
  return headers;
}

std::string ListenFailure(const std::string& address, int port) {
  // Bind a probe socket the same way to learn why the library could not.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string where = address + ":" + std::to_string(port);
  if (int rc = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found))
    return "cannot listen on " + where + ": " + gai_strerror(rc);
  std::string reason = "unknown error";
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int yes = 1;
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
      if (errno == EADDRINUSE) reason.clear();
      else reason = std::strerror(errno);
    }
    close(fd);
  }
  freeaddrinfo(found);
  if (reason.empty()) return "port " + std::to_string(port) + " is in use";
  return "cannot listen on " + where + ": " + reason;
}

}  // namespace

class TileServer::Impl {
public:
  Impl(ServerOptions options, std::unique_ptr<TileStore> source, FaultRules rules,
       std::unique_ptr<RequestLog> log)
      : options_(std::move(options)),
        source_(std::move(source)),
        rules_(std::move(rules)),
        log_(std::move(log)),
        webMercator_(source_->Extent().Grid.IsWebMercator()),
        webTiles_(webMercator_ || source_->Extent().Warped),
        loop_(LimitsFor(options_, AnswersAtOnce()), [this](httplib::Stream& stream, bool last, bool& close) {
          return http_.Answer(stream, last, close);
        }) {
    http_.set_keep_alive_max_count(kRequestsPerConnection);
    http_.set_keep_alive_timeout(options_.KeepAliveSeconds);
    http_.set_tcp_nodelay(true);
    // Only SO_REUSEADDR: the library's default SO_REUSEPORT would let a second server
    // share the port instead of failing.
    http_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Everything is answered here, which also skips the library's regex routing.
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      Handle(req, res);
      return httplib::Server::HandlerResponse::Handled;
    });
    if (options_.Verbose)
      http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::printf("%s %s -> %d (%zu bytes)\n", req.method.c_str(), req.target.c_str(),
                    res.status, res.body.size());
        std::fflush(stdout);
      });
  }

  // No answer can hold a thread: stored tiles, no rule's delay, no printing to a pipe.
  bool AnswersAtOnce() const {
    if (!source_->AnswersAtOnce() || options_.Verbose) return false;
    for (const FaultRule& rule : rules_.rules())
      if (rule.DelayMs > 0) return false;
    return true;
  }

  int Bind() {
    int port = options_.Port;
    if (port == 0) {
      port = http_.bind_to_any_port(options_.Address);
      if (port < 0) throw StartupError(ListenFailure(options_.Address, 0));
    } else if (!http_.bind_to_port(options_.Address, port)) {
      throw StartupError(ListenFailure(options_.Address, port));
    }
    http_.RaiseBacklog();
    port_ = port;
    return port;
  }

  int Adopt(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int accepting = 0;
    socklen_t optLen = sizeof accepting;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &optLen) != 0 || !accepting)
      throw StartupError("the socket handed over is not a listening socket");
    http_.Adopt(fd);
    if (addr.ss_family == AF_INET) port_ = ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6) port_ = ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    if (addr.ss_family == AF_INET || addr.ss_family == AF_INET6) return port_;
    return 0;
  }

  bool Run() { return loop_.Run(http_.ListeningSocket()); }
  void Stop() { loop_.Stop(); }

private:
  void Handle(const httplib::Request& req, httplib::Response& res) {
    const WmtsRequest wmts = IsWmtsPath(req.path) ? RouteWmts(req.path, Params(req), source_->Extent()) : WmtsRequest{};
    const bool isWmts = wmts.Answer != WmtsRequest::Kind::NotWmts;
    // Every route comes down to the letter key: the rules, the cache and the log know tiles by
    // it. A tile of another grid has none: no rule applies to it.
    const RoutedTile routed = req.path == "/kh" || isWmts ? RoutedTile{} : RouteTilePath(req.path);
    const bool routedTile = routed.Route == RoutedTile::Kind::Tile;
    const bool wmtsTile = wmts.Answer == WmtsRequest::Kind::Tile;
    const std::string key = wmtsTile ? (webMercator_ ? MakeQuadKey(wmts.Tile) : std::string())
                            : routedTile ? MakeQuadKey(routed.Tile)
                                         : req.get_param_value("t");
    if (log_) {
      const double arrival = std::chrono::duration<double>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
      log_->Write(FormatRequestLine(arrival, req.method, req.target, key, ClientHeaders(req)));
    }
    // The tiles and the TileJSON are public: a web map of any origin may read them.
    res.set_header("Access-Control-Allow-Origin", "*");
    const bool tileRoute = req.path == "/kh" || routed.Route != RoutedTile::Kind::NotATileRoute;
    if (req.method == "OPTIONS" && (tileRoute || isWmts || IsPagePath(req.path))) {
      // A browser's preflight before a GET with headers of its page's own.
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
      const std::string asked = req.get_header_value("Access-Control-Request-Headers");
      if (!asked.empty()) res.set_header("Access-Control-Allow-Headers", asked);
      res.set_header("Access-Control-Max-Age", "86400");
      return;
    }
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (get && isWmts) return AnswerWmts(req, wmts, key, res);
    if (!webTiles_ && (tileRoute || req.path == "/tiles.json")) {
      // The XYZ routes and TileJSON count Web Mercator's tiles, which this source has not.
      res.status = 404;
      res.set_content("not a Web Mercator grid: the tiles are served as WMTS only, see " +
                          std::string(kWmtsCapabilitiesPath) + "\n",
                      "text/plain");
      return;
    }
    if (get && AnswerPage(req, res)) return;

    if (!tileRoute || (req.method != "GET" && req.method != "HEAD")) {
      res.status = 404;
      res.set_content("unknown path\n", "text/plain");
      return;
    }
    if (routed.Route == RoutedTile::Kind::Malformed) {
      res.status = 400;
      res.set_content("malformed tile path\n", "text/plain");
      return;
    }
    const std::optional<Tile> tile = routedTile ? routed.Tile : ParseQuadKey(key);
    if (!tile) {
      res.status = 400;
      res.set_content("malformed tile key\n", "text/plain");
      return;
    }
    AnswerTile(*tile, key, std::nullopt, res);
  }

  // A tile after the fault rules for its key (none for an empty key): a tile of the source's
  // own grid as type (WMTS), or without a type a Web Mercator tile (the XYZ routes; warped
  // from another grid, it is JPEG or PNG).
  void AnswerTile(const Tile& tile, const std::string& key, const std::optional<std::string>& type,
                  httplib::Response& res) {
    if (const FaultRule* rule = key.empty() ? nullptr : rules_.Match(key)) {
      if (rule->DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule->DelayMs));
      switch (rule->Answer) {
        case FaultRule::Reply::Status:
          res.status = rule->Status;
          if (!rule->Location.empty()) res.set_header("Location", rule->Location);
          if (rule->RetryAfterSeconds >= 0)
            res.set_header("Retry-After",
                           rule->RetryAfterAsDate ? HttpDate(std::time(nullptr) + rule->RetryAfterSeconds)
                                                  : std::to_string(rule->RetryAfterSeconds));
          return;
        case FaultRule::Reply::Empty:
          res.status = 200;
          res.set_header("Content-Type", "image/jpeg");
          return;
        case FaultRule::Reply::Close:
          // The answer is gathered until the handler returns, so nothing was sent yet.
          if (shutdown(ConnectionLoop::CurrentSocket(), SHUT_RDWR) != 0)
            std::fprintf(stderr, "could not close a connection\n");
          res.status = 500;  // never reaches the client
          return;
        case FaultRule::Reply::Normal:
          break;
      }
    }
    WebTile answer;
    try {
      answer = type ? WebTile{source_->Picture(tile, key), *type} : source_->WebPicture(tile, key);
    } catch (const std::exception& e) {
      res.status = 500;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
      return;
    }
    if (!answer.Bytes) {
      res.status = 404;
      res.set_content("no picture for this tile\n", "text/plain");
      return;
    }
    res.status = 200;
    res.set_content(*answer.Bytes, answer.Type);
  }

  static bool IsWmtsPath(const std::string& path) {
    return path == "/" || path == "/wmts" || path.rfind("/wmts/", 0) == 0;
  }

  static QueryParams Params(const httplib::Request& req) {
    return QueryParams(req.params.begin(), req.params.end());
  }

  std::string Origin(const httplib::Request& req) const {
    return RequestOrigin(req.get_header_value("Host"), "http://127.0.0.1:" + std::to_string(port_.load()));
  }

  void AnswerWmts(const httplib::Request& req, const WmtsRequest& wmts, const std::string& key,
                  httplib::Response& res) {
    switch (wmts.Answer) {
      case WmtsRequest::Kind::Capabilities: {
        const std::string document = WmtsCapabilities(source_->Extent(), Origin(req));
        if (document.empty()) {
          res.status = 404;
          res.set_content("the grid's coordinate system has no OGC name: no WMTS document\n", "text/plain");
        } else {
          res.status = 200;
          res.set_content(document, "application/xml");
        }
        return;
      }
      case WmtsRequest::Kind::Tile:
        return AnswerTile(wmts.Tile, key, source_->Extent().Format, res);
      case WmtsRequest::Kind::Refused:
        res.status = wmts.Status;
        res.set_content(WmtsException(wmts.Code, wmts.Locator, wmts.Text), "application/xml");
        return;
      case WmtsRequest::Kind::NotWmts:
        return;
    }
  }

  static bool IsPagePath(const std::string& path) {
    return path == "/" || path == "/tiles.json" || path.rfind("/leaflet/", 0) == 0;
  }

  // The map page, the TileJSON document and the page's library; false for other paths.
  bool AnswerPage(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/") {
      res.status = 200;
      res.set_content(webTiles_ ? MapPage(WebExtent(source_->Extent())) : WmtsOnlyPage(source_->Extent()),
                      "text/html; charset=utf-8");
      return true;
    }
    if (req.path == "/tiles.json") {
      res.status = 200;
      res.set_content(TileJson(WebExtent(source_->Extent()), Origin(req)), "application/json");
      return true;
    }
    if (req.path.rfind("/leaflet/", 0) != 0) return false;
    if (const std::optional<StaticFile> file = LeafletFile(req.path)) {
      res.status = 200;
      res.set_content(file->Bytes, file->Type);
    } else {
      res.status = 404;
      res.set_content("unknown path\n", "text/plain");
    }
    return true;
  }

  std::atomic<int> port_{0};
  ServerOptions options_;
  std::unique_ptr<TileStore> source_;
  FaultRules rules_;
  std::unique_ptr<RequestLog> log_;
  const bool webMercator_;
  const bool webTiles_;  // the XYZ routes, TileJSON and map page: Web Mercator's or warped tiles
  HttpServer http_;
  ConnectionLoop loop_;
};

TileServer::TileServer(ServerOptions options, std::unique_ptr<TileStore> source,
                       FaultRules rules, std::unique_ptr<RequestLog> log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(source), std::move(rules),
                                   std::move(log))) {}

TileServer::~TileServer() = default;
int TileServer::Bind() { return impl_->Bind(); }
int TileServer::Adopt(int listeningSocket) { return impl_->Adopt(listeningSocket); }
bool TileServer::Run() { return impl_->Run(); }
void TileServer::Stop() { impl_->Stop(); }

}  // namespace tileserver

}  // namespace quorvane
