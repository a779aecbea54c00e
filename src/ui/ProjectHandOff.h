#pragma once
#include <QLocalServer>
#include <QString>
#include <functional>

namespace quorvane {

// A project handed from another window (the viewer's 開始下載) to the running main window,
// over a local socket only this user can reach. One line: the project's absolute path;
// the answer: "taken" or "busy" (a job runs there).

// $QUORVANE_HANDOFF_SOCKET, else a socket in $XDG_RUNTIME_DIR, else one named after the user.
QString HandOffSocketName();

// The main window's side: listens while it lives. take answers whether the window took the
// project.
class HandOffListener {
public:
  HandOffListener(const QString& socketName, std::function<bool(const QString& path)> take);
  // False when another main window listens already (that one takes the projects).
  bool Listening() const { return server_.isListening(); }

private:
  void Serve();
  QLocalServer server_;
  std::function<bool(const QString&)> take_;
};

enum class HandOff { Taken, Busy, NoWindow };

// The other side, without blocking: done comes through the caller's event loop with the
// answer (NoWindow when none came within timeoutMs), or before this returns when no window
// listens at all.
void HandProjectOver(const QString& socketName, const QString& projectPath,
                     std::function<void(HandOff)> done, int timeoutMs = 3000);

}  // namespace quorvane
