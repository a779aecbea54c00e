#include "ui/ProjectHandOff.h"

#include "platform/Texts.h"
#include "ui/QtText.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvane {

namespace {

// A path is at most a few KB; anything longer is no client of ours.
constexpr qint64 kMaxLine = 64 * 1024;

constexpr const char* kSocketFile = "quorvane-main-window";

std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

std::string FolderOf(const QString& socketName) {
  return Local(QFileInfo(socketName).absolutePath());
}

// The whole name must fit a local socket's address, or Qt would cut it to another name.
bool FitsAddress(const QString& name) { return Local(name).size() < sizeof(sockaddr_un::sun_path); }

}  // namespace

std::string UnsafeSocketFolder(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return S(QTr("ProjectHandOff", "不是資料夾: %1").arg(U(folder)));
  if (st.st_uid != getuid()) return S(QTr("ProjectHandOff", "資料夾不屬於目前的使用者: %1").arg(U(folder)));
  if ((st.st_mode & 077) != 0) return S(QTr("ProjectHandOff", "其他使用者可以進入資料夾: %1").arg(U(folder)));
  return {};
}

bool PeerIsThisUser(int descriptor) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == getuid();
}

QString HandOffSocketName() {
  const QByteArray given = qgetenv("QUORVANE_HANDOFF_SOCKET");
  if (!given.isEmpty()) return QString::fromLocal8Bit(given);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && UnsafeSocketFolder(runtime.toStdString()).empty()) {
    const QString name = QString::fromLocal8Bit(runtime) + "/" + kSocketFile;
    if (FitsAddress(name)) return name;
  }
  // A folder of our own: made for the user alone, and used only while it is still so.
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty() || !QDir().mkpath(cache)) return {};
  const QString folder = cache + "/quorvane-run";
  mkdir(Local(folder).c_str(), 0700);
  if (!UnsafeSocketFolder(Local(folder)).empty()) return {};
  const QString name = folder + "/" + kSocketFile;
  return FitsAddress(name) ? name : QString();
}

HandOffListener::HandOffListener(const QString& socketName,
                                 std::function<HandOff(const QString& path)> take)
    : take_(std::move(take)) {
  if (socketName.isEmpty() || !FitsAddress(socketName) ||
      !UnsafeSocketFolder(FolderOf(socketName)).empty())
    return;
  // A socket that answers belongs to a main window still running, which keeps it (Qt would
  // put ours in its place). One left by a window that ended without removing it answers
  // nobody and is replaced.
  QLocalSocket probe;
  probe.connectToServer(socketName);
  if (probe.waitForConnected(500)) return;
  QLocalServer::removeServer(socketName);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(socketName);
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { Serve(); });
}

void HandOffListener::Serve() {
  while (QLocalSocket* raw = server_.nextPendingConnection()) {
    // Another user's client learns nothing, not even that a window is here.
    if (!PeerIsThisUser(int(raw->socketDescriptor()))) {
      raw->abort();
      raw->deleteLater();
      continue;
    }
    QPointer<QLocalSocket> socket(raw);
    QObject::connect(raw, &QLocalSocket::disconnected, raw, &QObject::deleteLater);
    QObject::connect(raw, &QLocalSocket::readyRead, raw, [this, socket] {
      if (!socket) return;
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
        return;
      }
      const QString path = QString::fromUtf8(socket->readLine(kMaxLine)).trimmed();
      // Only a whole path is taken: a relative one would be read against our own folder.
      const HandOff answer = QDir::isAbsolutePath(path) ? take_(path) : HandOff::Busy;
      if (!socket) return;
      socket->write(answer == HandOff::Taken     ? "taken\n"
                    : answer == HandOff::Refused ? "refused\n"
                                                 : "busy\n");
      socket->flush();
      socket->disconnectFromServer();
    });
  }
}

void HandProjectOver(const QString& socketName, const QString& projectPath,
                     std::function<void(HandOff)> done, int timeoutMs) {
  if (socketName.isEmpty() || !FitsAddress(socketName) ||
      !UnsafeSocketFolder(FolderOf(socketName)).empty()) {
    done(HandOff::NoWindow);
    return;
  }
  auto* socket = new QLocalSocket;
  auto* timer = new QTimer(socket);
  // Whatever comes first answers, once; the socket and its timer go with it.
  auto finish = [socket, timer, done = std::move(done)](HandOff answer) mutable {
    if (!done) return;
    auto call = std::move(done);
    done = nullptr;
    timer->stop();
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
    call(answer);
  };
  auto shared = std::make_shared<decltype(finish)>(std::move(finish));
  QObject::connect(timer, &QTimer::timeout, socket, [shared] { (*shared)(HandOff::NoWindow); });
  QObject::connect(socket, &QLocalSocket::errorOccurred, socket,
                   [shared] { (*shared)(HandOff::NoWindow); });
  const QByteArray line = QDir(projectPath).absolutePath().toUtf8() + "\n";
  QObject::connect(socket, &QLocalSocket::connected, socket, [socket, line, shared] {
    // The path goes to no other user's program.
    if (!PeerIsThisUser(int(socket->socketDescriptor()))) {
      (*shared)(HandOff::NoWindow);
      return;
    }
    socket->write(line);
  });
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, shared] {
    if (!socket->canReadLine()) return;
    const QByteArray answer = socket->readLine().trimmed();
    (*shared)(answer == "taken"     ? HandOff::Taken
              : answer == "refused" ? HandOff::Refused
                                    : HandOff::Busy);
  });
  timer->setSingleShot(true);
  timer->start(timeoutMs);
  socket->connectToServer(socketName);
}

}  // namespace quorvane
