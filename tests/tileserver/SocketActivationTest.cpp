#include "HttpGet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

// A listening socket on a free loopback port, as a service manager opens it.
int ListeningSocket(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return -1;
  port = ntohs(addr.sin_port);
  return fd;
}

// Starts the tile service with the socket as fd 3 and the socket-activation variables set.
pid_t StartActivated(int fd, int port, const char* listenPid) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 3);
    setenv("LISTEN_FDS", "1", 1);
    setenv("LISTEN_PID", listenPid ? listenPid : std::to_string(getpid()).c_str(), 1);
    const std::string program = std::string(QV_BIN_DIR) + "/tileserver";
    const std::string portText = std::to_string(port);
    execl(program.c_str(), "tileserver", "--plain", "--port", portText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SocketActivation, ServesOnTheSocketItIsHandedEvenWhenAskedBeforeItRuns) {
  int port = 0;
  const int fd = ListeningSocket(port);
  ASSERT_GE(fd, 0);
  // The request is queued on the socket before the service has started, as the first
  // Download of a freshly started desktop session would be.
  HttpAnswer answer;
  pid_t pid = -1;
  {
    HttpGetter client;
    pid = StartActivated(fd, port, nullptr);
    close(fd);
    answer = client.get("http://127.0.0.1:" + std::to_string(port) + "/kh?n=404&v=20&t=tq");
  }
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
  EXPECT_GT(answer.body.size(), 1000u);
  EXPECT_EQ(Stop(pid), 0);
}

TEST(SocketActivation, VariablesMeantForAnotherProcessAreIgnored) {
  int port = 0;
  const int fd = ListeningSocket(port);
  ASSERT_GE(fd, 0);
  // LISTEN_PID names another process: the service binds the port itself, which the socket
  // still held here keeps busy, so it fails to start instead of taking fd 3.
  const pid_t pid = StartActivated(fd, port, "1");
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
