#include "ui/ProjectHandOff.h"
#include "platform/Texts.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <cstring>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;

namespace {

// The answer of one hand-off, waited for through the event loop as a window would.
std::optional<HandOff> HandOver(const QString& socket, const QString& path) {
  std::optional<HandOff> answer;
  HandProjectOver(socket, path, [&](HandOff a) { answer = a; }, 2000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
  return answer;
}

TEST(ProjectHandOff, TheListeningWindowTakesOrRefusesAndNoWindowIsSaid) {
  QTemporaryDir dir;
  const QString socket = dir.filePath("hand-off");
  EXPECT_EQ(HandOver(socket, "/data/Taipei.vexa"), HandOff::NoWindow);

  std::vector<QString> handed;
  bool busy = false;
  bool refuse = false;
  HandOffListener listener(socket, [&](const QString& path) {
    handed.push_back(path);
    return busy ? HandOff::Busy : refuse ? HandOff::Refused : HandOff::Taken;
  });
  ASSERT_TRUE(listener.Listening());
  // Only this user may connect.
  struct stat st {};
  ASSERT_EQ(stat(socket.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  EXPECT_EQ(HandOver(socket, "/data/地圖/Taipei.vexa"), HandOff::Taken);
  busy = true;
  EXPECT_EQ(HandOver(socket, "/data/Other.vexa"), HandOff::Busy);
  busy = false;
  refuse = true;
  EXPECT_EQ(HandOver(socket, "/data/None.vexa"), HandOff::Refused);
  refuse = false;
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[0], "/data/地圖/Taipei.vexa");
  EXPECT_EQ(handed[1], "/data/Other.vexa");

  // A relative path is made whole by the sender, against its own folder.
  EXPECT_EQ(HandOver(socket, "Taipei.vexa"), HandOff::Taken);
  EXPECT_EQ(handed.back(), QDir::current().absoluteFilePath("Taipei.vexa"));

  // A second main window leaves the socket to the first.
  HandOffListener second(socket, [](const QString&) { return HandOff::Taken; });
  EXPECT_FALSE(second.Listening());
  EXPECT_EQ(HandOver(socket, "/data/Third.vexa"), HandOff::Taken);
  EXPECT_EQ(handed.back(), "/data/Third.vexa");
}

TEST(ProjectHandOff, ARelativePathOrAnEndlessLineIsNotTaken) {
  QTemporaryDir dir;
  const QString socket = dir.filePath("hand-off");
  int taken = 0;
  HandOffListener listener(socket, [&](const QString&) {
    ++taken;
    return HandOff::Taken;
  });
  ASSERT_TRUE(listener.Listening());
  const auto send = [&](const QByteArray& bytes) {
    QLocalSocket client;
    client.connectToServer(socket);
    EXPECT_TRUE(client.waitForConnected(2000));
    client.write(bytes);
    client.flush();
    QByteArray answer;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      answer += client.readAll();
      return answer.endsWith('\n') || client.state() != QLocalSocket::ConnectedState;
    }, 5000));
    return answer;
  };
  EXPECT_EQ(send("relative/Taipei.vexa\n"), "busy\n");
  // A line without end that passes any path's length is cut off, not gathered for ever.
  EXPECT_EQ(send(QByteArray(200 * 1024, 'a')), "");
  EXPECT_EQ(taken, 0);
}

TEST(ProjectHandOff, ASocketLeftByAWindowThatDiedIsTakenOver) {
  QTemporaryDir dir;
  const QString socket = dir.filePath("hand-off");
  {
    // A listening socket whose file stays after its server is gone, as a killed window's does.
    QLocalServer dead;
    dead.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(dead.listen(socket));
    dead.close();
  }
  QFile(socket).open(QIODevice::WriteOnly);  // the file in the socket's place
  ASSERT_TRUE(QFile::exists(socket));
  bool got = false;
  HandOffListener listener(socket, [&](const QString&) {
    got = true;
    return HandOff::Taken;
  });
  EXPECT_TRUE(listener.Listening());
  EXPECT_EQ(HandOver(socket, "/data/Taipei.vexa"), HandOff::Taken);
  EXPECT_TRUE(got);
}

// A socket lives only in a folder that is this user's alone: elsewhere no window listens and
// no path is sent.
TEST(ProjectHandOff, AFolderOthersCanReachIsRefusedOnBothSides) {
  QTemporaryDir dir;
  const std::string top = dir.path().toStdString();
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;  // 0: this user
  } cases[] = {
      {"open", 0755, 0}, {"group", 0770, 0}, {"world", 0777, 0}, {"sticky", 01777, 0},
      {"theirs", 0700, 65534},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = top + "/" + c.name;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    if (c.owner != 0) {
      if (getuid() != 0) continue;  // only root can give a folder away
      ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
    }
    EXPECT_NE(UnsafeSocketFolder(folder), "");
    const QString socket = QString::fromStdString(folder + "/hand-off");
    int taken = 0;
    HandOffListener listener(socket, [&](const QString&) {
      ++taken;
      return HandOff::Taken;
    });
    EXPECT_FALSE(listener.Listening());
    EXPECT_FALSE(QFile::exists(socket));
    // Another's server in that folder is not asked either.
    QLocalServer theirs;
    ASSERT_TRUE(theirs.listen(socket));
    EXPECT_EQ(HandOver(socket, "/data/Taipei.vexa"), HandOff::NoWindow);
    EXPECT_FALSE(theirs.hasPendingConnections());
    EXPECT_EQ(taken, 0);
  }
  EXPECT_EQ(UnsafeSocketFolder(top + "/missing"), "不是資料夾: " + top + "/missing");
  EXPECT_EQ(UnsafeSocketFolder(top), "");
}

// Without a safe runtime folder the socket goes to a folder made for it in the cache folder,
// and one found there with the wrong mode is not used.
TEST(ProjectHandOff, TheSocketsFolderIsTheRuntimeFolderOrOneMadeForIt) {
  QTemporaryDir dir;
  const QByteArray given = qgetenv("QUORVANE_HANDOFF_SOCKET"), runtime = qgetenv("XDG_RUNTIME_DIR"),
                   cache = qgetenv("XDG_CACHE_HOME");
  qunsetenv("QUORVANE_HANDOFF_SOCKET");
  const std::string top = dir.path().toStdString();
  const std::string safe = top + "/run", open = top + "/tmp", caches = top + "/cache";
  ASSERT_EQ(mkdir(safe.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 01777), 0);
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(caches));

  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(safe));
  EXPECT_EQ(HandOffSocketName().toStdString(), safe + "/quorvane-main-window");

  for (const char* unsafe : {open.c_str(), "/nonexistent-runtime"}) {
    qputenv("XDG_RUNTIME_DIR", unsafe);
    EXPECT_EQ(HandOffSocketName().toStdString(), caches + "/quorvane-run/quorvane-main-window") << unsafe;
    struct stat st {};
    ASSERT_EQ(stat((caches + "/quorvane-run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(HandOffSocketName().toStdString(), caches + "/quorvane-run/quorvane-main-window");
  // Made open to others by someone: refused, not repaired behind the user's back.
  ASSERT_EQ(chmod((caches + "/quorvane-run").c_str(), 0777), 0);
  EXPECT_EQ(HandOffSocketName(), QString());
  std::optional<HandOff> answer;
  HandProjectOver(HandOffSocketName(), "/data/Taipei.vexa", [&](HandOff a) { answer = a; });
  EXPECT_EQ(answer, HandOff::NoWindow) << "said at once";
  HandOffListener listener(HandOffSocketName(), [](const QString&) { return HandOff::Taken; });
  EXPECT_FALSE(listener.Listening());

  const auto restore = [](const char* name, const QByteArray& value) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
  };
  restore("QUORVANE_HANDOFF_SOCKET", given);
  restore("XDG_RUNTIME_DIR", runtime);
  restore("XDG_CACHE_HOME", cache);
}

// Another user's program at either end of the socket (its effective user another, its file
// access root's, so that it can reach the socket at all) is neither answered nor told a path.
TEST(ProjectHandOff, AnotherUsersPeerIsNeitherAnsweredNorToldAPath) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  QTemporaryDir dir;
  const QString socket = dir.filePath("hand-off");
  const std::string path = socket.toStdString();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const auto waitChild = [](pid_t child) {
    int status = -1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 20000));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Reads what comes within a few seconds: 0 when the other end closed without a byte.
  const auto readsNothing = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return 3;
    char byte;
    return read(fd, &byte, 1) > 0 ? 1 : 0;
  };

  {
    int taken = 0;
    HandOffListener listener(socket, [&](const QString&) {
      ++taken;
      return HandOff::Taken;
    });
    ASSERT_TRUE(listener.Listening());
    const pid_t client = fork();
    if (client == 0) {
      if (seteuid(65534) != 0) _exit(9);
      setfsuid(0);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
      const char line[] = "/data/Taipei.vexa\n";
      if (write(fd, line, sizeof line - 1) < 0) _exit(8);
      _exit(readsNothing(fd));
    }
    EXPECT_EQ(waitChild(client), 0) << "1: answered, 2: could not connect, 3: left hanging";
    EXPECT_EQ(taken, 0);
    // This user's own client is still served.
    EXPECT_EQ(HandOver(socket, "/data/Taipei.vexa"), HandOff::Taken);
    EXPECT_EQ(taken, 1);
  }

  QFile::remove(socket);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t server = fork();
  if (server == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(7);
    if (seteuid(65534) != 0) _exit(9);
    if (::listen(fd, 4) != 0) _exit(6);  // the listener's user is taken here
    if (write(ready[1], "r", 1) != 1) _exit(8);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) _exit(2);
    const int peer = accept(fd, nullptr, nullptr);
    _exit(readsNothing(peer));
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(HandOver(socket, "/data/Taipei.vexa"), HandOff::NoWindow);
  EXPECT_EQ(waitChild(server), 0) << "1: told the path, 2: never connected, 3: left hanging";
  close(ready[0]);
  close(ready[1]);
}

TEST(ProjectHandOff, APeerOfThisUserIsThisUser) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerIsThisUser(pair[0]));
  close(pair[0]);
  close(pair[1]);
  EXPECT_FALSE(PeerIsThisUser(-1));
}

// Qt's own buttons in Chinese, as our texts are.
TEST(ToolkitTexts, TheToolkitsButtonsSpeakChinese) {
  ASSERT_TRUE(LoadToolkitChinese()) << "no Qt translation in " << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                       QDialogButtonBox::No);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString(), "取消");
  EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text().remove('&').toStdString().substr(0, 3), "是");
  EXPECT_NE(box.button(QDialogButtonBox::No)->text().toStdString(), "&No");
  EXPECT_NE(box.button(QDialogButtonBox::Ok)->text().toStdString(), "OK");
}

}  // namespace
