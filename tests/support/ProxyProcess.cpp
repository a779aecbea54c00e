/*
 * Starts and stops local server programs for tests, and wraps tinyproxy as one of them. A free
 * port is found by binding port 0 and reading back the kernel's choice. StartLocalServer spawns
 * the program with its output in files of a folder, then polls with connects until the port
 * answers. StopLocalServer escalates from SIGTERM to SIGKILL. ProxyProcess writes a tinyproxy
 * configuration into its own temporary folder, starts the proxy on a free port, and removes the
 * folder after stopping it.
 */
#include "ProxyProcess.h"

#include "TempDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;

extern char** environ;

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = Loopback(port);
  // A successful connect is the readiness signal; the socket is closed at once without sending
  // anything.
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool LoopbackPortFree(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = Loopback(port);
  // Binding succeeds only while no socket holds the port. The probe socket is closed immediately,
  // so the answer can be stale by the time the caller binds.
  const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return free;
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  // The kernel picks the port for port 0. It is released on close, so another process could take
  // it before the server binds.
  return ntohs(a.sin_port);
}

pid_t StartLocalServer(const std::vector<std::string>& args, const std::string& dir, int port,
                       const std::string& package) {
  std::vector<char*> argv;
  // posix_spawnp wants char* pointers; the strings are only read, and args must outlive the spawn.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string& name = args.front();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (dir + "stdout.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + name + " (Debian package " + package + ")");
  // Up to 200 tries 25 ms apart, about 5 s. A child that has already exited is reaped, and its
  // stderr becomes the error text instead of waiting out the time.
  for (int i = 0; i < 200 && !Answers(port); ++i) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid)
      throw std::runtime_error(name + " ended: " + ReadWholeFile(dir + "stderr.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!Answers(port)) {
    StopLocalServer(pid);
    throw std::runtime_error(name + " does not answer");
  }
  return pid;
}

void StopLocalServer(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  // Up to 100 checks 20 ms apart, about 2 s, before the forced kill. The final blocking waitpid
  // reaps the child so it does not linger as a zombie.
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

ProxyProcess::ProxyProcess(const std::string& user, const std::string& password) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvproxy-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern + "/";
  port_ = FreeLoopbackPort();
  // Listen and Allow keep the proxy on loopback only. BasicAuth makes it demand the given
  // credentials. The log goes into the temporary folder where log() reads it.
  WriteWholeFile(dir_ + "tinyproxy.conf",
                 "Port " + std::to_string(port_) +
                     "\nListen 127.0.0.1\nTimeout 30\nMaxClients 200\nAllow 127.0.0.1\n"
                     "BasicAuth " + user + " " + password +
                     "\nLogLevel Connect\nLogFile \"" + dir_ + "tinyproxy.log\"\n");
  // -d keeps tinyproxy in the foreground, so the spawned pid is the server itself and
  // StopLocalServer can signal it.
  pid_ = StartLocalServer({"tinyproxy", "-d", "-c", dir_ + "tinyproxy.conf"}, dir_, port_, "tinyproxy");
}

ProxyProcess::~ProxyProcess() {
  StopLocalServer(pid_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ProxyProcess::log() const {
  try {
    // Any exception from reading, for example before anything was logged, yields an empty string.
    return ReadWholeFile(dir_ + "tinyproxy.log");
  } catch (const std::exception&) {
    return {};
  }
}
