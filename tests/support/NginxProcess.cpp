/*
 * Runs a private nginx for tests on a free loopback port from a fresh temporary folder. The folder
 * holds the generated config, the logs, the temp paths and, for TLS, a test CA and a server
 * certificate made with the openssl command. The destructor stops the server and deletes the
 * folder. Url builds addresses for the port, and accessLog returns the logged requests.
 */
#include "NginxProcess.h"

#include "ProxyProcess.h"
#include "TempDir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorvane;

extern char** environ;

namespace {

// Runs a program to its end with its output in log; throws when it fails.
void RunTool(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Appends, so each openssl step adds to the same log instead of wiping the one before.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard error joins standard output in the log, so a failure message carries both.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  // Blocks until the tool ends; a non-zero exit or a signal throws with the log's text.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed: " + ReadWholeFile(log));
}

// A CA and a certificate for 127.0.0.1 that it signed, in dir.
void MakeCertificates(const std::string& dir) {
  const std::string log = dir + "openssl.txt";
  // No passphrase (-nodes), so nginx can read the key without a prompt.
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> ca = {"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=Quorvane test CA",
                                 "-keyout", dir + "ca.key", "-out", dir + "ca.pem",
                                 "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
  // Goes after "openssl req -x509", before the subject and output options.
  ca.insert(ca.begin() + 3, key.begin(), key.end());
  RunTool(ca, log);
  std::vector<std::string> request = {"openssl", "req", "-subj", "/CN=127.0.0.1",
                                      "-keyout", dir + "server.key", "-out", dir + "server.csr"};
  // Goes after "openssl req"; without -x509 this writes a signing request, not a certificate.
  request.insert(request.begin() + 2, key.begin(), key.end());
  RunTool(request, log);
  // The IP subject alternative name lets clients check the certificate against 127.0.0.1.
  WriteWholeFile(dir + "server.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  // -CAcreateserial writes the CA's serial file into dir next to its key.
  RunTool({"openssl", "x509", "-req", "-days", "2", "-in", dir + "server.csr", "-CA", dir + "ca.pem",
           "-CAkey", dir + "ca.key", "-CAcreateserial", "-extfile", dir + "server.ext", "-out",
           dir + "server.pem"},
          log);
}

}  // namespace

NginxProcess::NginxProcess(const std::string& root, bool tls, const std::string& httpConf,
                           const std::string& serverConf)
    : tls_(tls) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvnginx-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern in place with the folder it created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern + "/";
  if (tls) MakeCertificates(dir_);
  port_ = FreeLoopbackPort();
  const std::string listen = "127.0.0.1:" + std::to_string(port_) + (tls ? " ssl" : "");
  // daemon off and master_process off keep nginx a single foreground process, so the spawned pid
  // is the server itself.
  std::string conf =
      "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir_ + "nginx.pid;\n"
      "error_log " + dir_ + "error.log;\nevents { worker_connections 512; }\nhttp {\n"
      "  types { image/jpeg jpg; image/png png; }\n"
      "  log_format qv '$request_uri \"$http_user_agent\" \"$http_referer\"';\n"
      "  access_log " + dir_ + "access.log qv;\n";
  // Keeps every temp folder inside dir_ so nginx needs no system temp paths.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf += std::string("  ") + temp + "_temp_path " + dir_ + temp + ";\n";
  // httpConf goes at http level before the server block; serverConf goes inside the server block.
  conf += httpConf;
  conf += "  server {\n    listen " + listen + ";\n    root " + root + ";\n" + serverConf;
  if (tls)
    conf += "    ssl_certificate " + dir_ + "server.pem;\n    ssl_certificate_key " + dir_ + "server.key;\n";
  conf += "  }\n}\n";
  WriteWholeFile(dir_ + "nginx.conf", conf);

  // nginx writes its own errors to error.log; stderr.txt holds what comes before it opens it.
  pid_ = StartLocalServer({"nginx", "-p", dir_, "-e", dir_ + "error.log", "-c", dir_ + "nginx.conf"}, dir_,
                          port_, "nginx");
}

NginxProcess::~NginxProcess() {
  StopLocalServer(pid_);
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string NginxProcess::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxProcess::accessLog() const {
  // Before the first request the file may not exist; any error reading it gives an empty string.
  try {
    return ReadWholeFile(dir_ + "access.log");
  } catch (...) {
    return "";
  }
}
