#include "ui/ProjectHandOff.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <unistd.h>

namespace quorvane {

namespace {

// A path is at most a few KB; anything longer is no client of ours.
constexpr qint64 kMaxLine = 64 * 1024;

}  // namespace

QString HandOffSocketName() {
  const QByteArray given = qgetenv("QUORVANE_HANDOFF_SOCKET");
  if (!given.isEmpty()) return QString::fromLocal8Bit(given);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QString::fromLocal8Bit(runtime) + "/quorvane-main-window";
  return QString("quorvane-main-window-%1").arg(getuid());
}

HandOffListener::HandOffListener(const QString& socketName,
                                 std::function<bool(const QString& path)> take)
    : take_(std::move(take)) {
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
      const bool taken = QDir::isAbsolutePath(path) && take_(path);
      if (!socket) return;
      socket->write(taken ? "taken\n" : "busy\n");
      socket->flush();
      socket->disconnectFromServer();
    });
  }
}

void HandProjectOver(const QString& socketName, const QString& projectPath,
                     std::function<void(HandOff)> done, int timeoutMs) {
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
  QObject::connect(socket, &QLocalSocket::connected, socket, [socket, line] { socket->write(line); });
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, shared] {
    if (!socket->canReadLine()) return;
    (*shared)(socket->readLine().trimmed() == "taken" ? HandOff::Taken : HandOff::Busy);
  });
  timer->setSingleShot(true);
  timer->start(timeoutMs);
  socket->connectToServer(socketName);
}

}  // namespace quorvane
