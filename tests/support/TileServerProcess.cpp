/*
 * Runs the project's tileserver binary as a child process for tests. The constructor spawns it on
 * port 0 with a request log in its own temporary folder. It reads the first stdout line to learn
 * the port, and tears everything down if that line does not come. stop() sends SIGTERM, waits up
 * to 5 s, then kills, and keeps the exit code so later calls and the destructor return the same
 * value. requests() parses the tab-separated request log. runToExit runs a one-shot invocation and
 * collects its stdout, stderr and exit code.
 */
#include "TileServerProcess.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace {

using Clock = std::chrono::steady_clock;

std::string ServerPath() { return std::string(QV_BIN_DIR) + "/tileserver"; }

// A file that cannot be opened yields an empty string.
std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Shell convention: a child killed by SIGKILL (9) reports 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for pid until the deadline; returns its exit code or -1 when still running.
int WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return ExitCodeOf(status);
    // Other waitpid errors, such as a child already reaped, also report -1.
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  // Retries only on EINTR; the blocking wait reaps the killed child.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return ExitCodeOf(status);
}

// Starts the server with stdout to a pipe (returned) and stderr to errPath.
pid_t Spawn(const std::vector<std::string>& args, const std::string& errPath, int* stdoutRead,
            const std::string& program = ServerPath()) {
  int out[2];
  // O_CLOEXEC keeps the parent's ends out of the exec'd program. The dup2 copies the child makes
  // lack the flag, so its descriptors 1 and 2 survive exec.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0) throw std::runtime_error("cannot create " + errPath);
  // Everything is allocated before fork, because allocating in the child is not async-signal-safe.
  std::vector<std::string> argv_ = {program};
  argv_.insert(argv_.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(out[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    sigset_t none;
    sigemptyset(&none);
    // The child inherits the parent's signal mask. Clearing it lets stop()'s SIGTERM reach the
    // server even if the test thread blocked signals.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent drops its write end, so a read sees end of file once the child closes stdout.
  close(out[1]);
  close(err);
  if (pid < 0) {
    close(out[0]);
    throw std::runtime_error("fork failed");
  }
  *stdoutRead = out[0];
  return pid;
}

// Reads from fd until it closes or the deadline passes; stops early once stopAt is seen.
std::string ReadUntil(int fd, Clock::time_point deadline, const std::string& stopAt) {
  std::string text;
  for (;;) {
    // stopAt is checked before each wait, so text already buffered returns without another poll.
    // An empty stopAt reads until close or the deadline.
    if (!stopAt.empty() && text.find(stopAt) != std::string::npos) return text;
    // The remaining time is recomputed on each pass, so the total wait never exceeds the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return text;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return text;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtileserver-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern + "/";
}

}  // namespace

// Names compare case-insensitively; the first match wins, and an absent header yields "".
std::string ReceivedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  return "";
}

bool ReceivedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

TileServerProcess::TileServerProcess(std::vector<std::string> extraArgs, const std::string& program)
    : dir_(MakeTempDir()) {
  // Port 0 lets the server choose a free port, which it then announces on stdout.
  std::vector<std::string> args = {"--address", "127.0.0.1", "--port", "0",
                                   "--request-log", dir_ + "requests.log"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // Tests that only need tiles get the world picture alone: its bytes and speed are fixed.
  static const char* const kChoosesSource[] = {"--folder", "--mbtiles", "--project", "--image",
                                               "--map-data", "--plain"};
  // Only for the default binary, and only when no argument chooses a source: extraArgs
  // {"--folder", "/x"} gets no "--plain", while {"--port-delay"} would.
  if (program.empty() && std::none_of(extraArgs.begin(), extraArgs.end(), [](const std::string& a) {
        return std::find(std::begin(kChoosesSource), std::end(kChoosesSource), a) != std::end(kChoosesSource);
      }))
    args.push_back("--plain");
  int out = -1;
  try {
    pid_ = Spawn(args, dir_ + "stderr.txt", &out, program.empty() ? ServerPath() : program);
  } catch (...) {
    std::filesystem::remove_all(dir_);
    throw;
  }
  // Long enough for a sanitizer build on a busy machine, which starts several times slower.
  const std::string text = ReadUntil(out, Clock::now() + std::chrono::seconds(30), "\n");
  // Nothing else is read from stdout; the server ignores SIGPIPE.
  close(out);
  const std::string prefix = "listening on 127.0.0.1:";
  if (text.starts_with(prefix) && text.ends_with("\n")) port_ = std::atoi(text.c_str() + prefix.size());
  if (port_ <= 0) {
    // Gives the server 500 ms to exit on its own so the error can report its real exit code, then
    // forces it.
    int code = WaitUntil(pid_, Clock::now() + std::chrono::milliseconds(500));
    if (code < 0) code = KillAndReap(pid_);
    pid_ = -1;
    std::string err = ReadFileOrEmpty(dir_ + "stderr.txt");
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("tileserver did not start (exit " + std::to_string(code) +
                             "), stdout: " + text + " stderr: " + err);
  }
}

TileServerProcess::~TileServerProcess() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

int TileServerProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Once the process is reaped, pid_ becomes -1, so repeated calls skip the signals and return
    // the stored code.
    exitCode_ = WaitUntil(pid_, Clock::now() + std::chrono::seconds(5));
    if (exitCode_ < 0) exitCode_ = KillAndReap(pid_);
    pid_ = -1;
  }
  return exitCode_;
}

std::string TileServerProcess::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/kh?n=404&v=20&t=";
}

std::vector<ReceivedRequest> TileServerProcess::requests() const {
  std::vector<ReceivedRequest> result;
  std::istringstream log(ReadFileOrEmpty(dir_ + "requests.log"));
  std::string line;
  while (std::getline(log, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      // On the last field tab is npos, and tab - start wraps to a huge count, so substr takes the
      // rest of the line.
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Each line needs an arrival time and three more fields; any further fields are headers.
    if (fields.size() < 4) throw std::runtime_error("bad request log line: " + line);
    // Read with "." whatever the locale (a Qt program has taken the user's).
    double arrival = 0;
    // from_chars ignores the locale; if parsing fails, arrival stays 0.
    std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), arrival);
    ReceivedRequest r{fields[1], fields[2], fields[3], {}, arrival};
    for (size_t i = 4; i < fields.size(); ++i) {
      // Splits at the first ": ", so a value that itself contains ": " stays whole.
      size_t colon = fields[i].find(": ");
      if (colon == std::string::npos) throw std::runtime_error("bad header in log: " + fields[i]);
      r.headers.emplace_back(fields[i].substr(0, colon), fields[i].substr(colon + 2));
    }
    result.push_back(std::move(r));
  }
  return result;
}

std::string TileServerProcess::writeRulesFile(const std::string& dir, const std::string& text) {
  std::string path = dir + "rules.txt";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Checking after flush also catches write errors still held in the stream's buffer.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

TileServerProcess::Exit TileServerProcess::runToExit(const std::vector<std::string>& args,
                                                     int timeoutMs) {
  const std::string dir = MakeTempDir();
  Exit result;
  int out = -1;
  try {
    pid_t pid = Spawn(args, dir + "stderr.txt", &out);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // With no stop text, stdout is read until the program closes it or the deadline passes. The
    // same deadline then bounds the wait for its exit.
    result.out = ReadUntil(out, deadline, "");
    close(out);
    result.code = WaitUntil(pid, deadline);
    // A program still running at the deadline is killed, and reports 137.
    if (result.code < 0) result.code = KillAndReap(pid);
    result.err = ReadFileOrEmpty(dir + "stderr.txt");
  } catch (...) {
    // Removes the folder and rethrows if spawning fails.
    std::filesystem::remove_all(dir);
    throw;
  }
  std::filesystem::remove_all(dir);
  return result;
}
