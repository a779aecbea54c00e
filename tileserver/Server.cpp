#include "Server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tileserver {

namespace {

// Gives access to the listening socket, whose backlog the library fixes at 5.
class HttpServer : public httplib::Server {
public:
  void RaiseBacklog() { ::listen(svr_sock_, SOMAXCONN); }
  void Adopt(int fd) { svr_sock_ = fd; }
};

bool SameEndpoint(const sockaddr_storage& a, const std::string& addr, int port) {
  char text[INET6_ADDRSTRLEN] = "";
  int actualPort = -1;
  if (a.ss_family == AF_INET) {
    auto& in = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    actualPort = ntohs(in.sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    actualPort = ntohs(in6.sin6_port);
  }
  return actualPort == port && (addr.empty() || addr == text);
}

// The library hides the connection's socket from handlers, so find it by its address pair
// among this process's sockets. The socket stays open while its handler runs.
bool ShutdownConnection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    struct stat st;
    if (entry->d_name[0] == '.' || fd == dirfd(dir) || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
      continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
      continue;
    if (SameEndpoint(local, req.local_addr, req.local_port) &&
        SameEndpoint(peer, req.remote_addr, req.remote_port)) {
      found = shutdown(fd, SHUT_RDWR) == 0;
      break;
    }
  }
  closedir(dir);
  return found;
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
  Impl(ServerOptions options, std::unique_ptr<TileSource> source, FaultRules rules,
       std::unique_ptr<RequestLog> log)
      : options_(std::move(options)),
        source_(std::move(source)),
        rules_(std::move(rules)),
        log_(std::move(log)) {
    const size_t threads = static_cast<size_t>(std::max(1, options_.threads));
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http_.set_keep_alive_max_count(10000);
    http_.set_keep_alive_timeout(options_.keepAliveSeconds);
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
    if (options_.verbose)
      http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::printf("%s %s -> %d (%zu bytes)\n", req.method.c_str(), req.target.c_str(),
                    res.status, res.body.size());
        std::fflush(stdout);
      });
  }

  int Bind() {
    int port = options_.port;
    if (port == 0) {
      port = http_.bind_to_any_port(options_.address);
      if (port < 0) throw StartupError(ListenFailure(options_.address, 0));
    } else if (!http_.bind_to_port(options_.address, port)) {
      throw StartupError(ListenFailure(options_.address, port));
    }
    http_.RaiseBacklog();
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
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return 0;
  }

  void Run() { http_.listen_after_bind(); }
  void Stop() { http_.stop(); }

private:
  void Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string key = req.get_param_value("t");
    if (log_) log_->Write(FormatRequestLine(req.method, req.target, key, ClientHeaders(req)));

    if (req.path != "/kh" || (req.method != "GET" && req.method != "HEAD")) {
      res.status = 404;
      res.set_content("unknown path\n", "text/plain");
      return;
    }
    const std::optional<TileAddress> tile = ParseQuadKey(key);
    if (!tile) {
      res.status = 400;
      res.set_content("malformed tile key\n", "text/plain");
      return;
    }
    if (const FaultRule* rule = rules_.Match(key)) {
      if (rule->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rule->delayMs));
      switch (rule->answer) {
        case FaultRule::Answer::Status:
          res.status = rule->status;
          if (!rule->location.empty()) res.set_header("Location", rule->location);
          return;
        case FaultRule::Answer::Empty:
          res.status = 200;
          res.set_header("Content-Type", "image/jpeg");
          return;
        case FaultRule::Answer::Close:
          if (!ShutdownConnection(req)) std::fprintf(stderr, "could not close a connection\n");
          res.status = 500;  // never reaches the client
          return;
        case FaultRule::Answer::Normal:
          break;
      }
    }
    TileBytes bytes;
    try {
      bytes = source_->Tile(*tile, key);
    } catch (const std::exception& e) {
      res.status = 500;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
      return;
    }
    if (!bytes) {
      res.status = 404;
      res.set_content("no picture for this tile\n", "text/plain");
      return;
    }
    res.status = 200;
    res.set_content(*bytes, "image/jpeg");
  }

  ServerOptions options_;
  std::unique_ptr<TileSource> source_;
  FaultRules rules_;
  std::unique_ptr<RequestLog> log_;
  HttpServer http_;
};

TileServer::TileServer(ServerOptions options, std::unique_ptr<TileSource> source,
                       FaultRules rules, std::unique_ptr<RequestLog> log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(source), std::move(rules),
                                   std::move(log))) {}

TileServer::~TileServer() = default;
int TileServer::Bind() { return impl_->Bind(); }
int TileServer::Adopt(int listeningSocket) { return impl_->Adopt(listeningSocket); }
void TileServer::Run() { impl_->Run(); }
void TileServer::Stop() { impl_->Stop(); }

}  // namespace tileserver
