#pragma once
#include <QLocalServer>
#include <QString>
#include <functional>
#include <string>

namespace quorvane {

// A project handed from another window (the viewer's 開始下載) to the running main window,
// over a local socket only this user can reach. One line: the project's absolute path;
// the answer: "taken", "busy" (a job runs there) or "refused" (no project the window can
// open: it says why itself).

enum class HandOff { Taken, Busy, Refused, NoWindow };

// $QUORVANE_HANDOFF_SOCKET, else a socket in $XDG_RUNTIME_DIR when that folder is safe, else
// one in a folder made for it in the user's cache folder. Empty when no safe folder is to be
// had: then no window listens and none is asked.
QString HandOffSocketName();

// Why a socket in folder could be reached by another user (it is no folder, is not this
// user's, or others may enter it), or empty when only this user can.
std::string UnsafeSocketFolder(const std::string& folder);

// The user at the other end of a connected local socket is this one.
bool PeerIsThisUser(int descriptor);

// The main window's side: listens while it lives, in a safe folder only, and answers only
// this user's connections. take says whether the window took the project.
class HandOffListener {
public:
  HandOffListener(const QString& socketName, std::function<HandOff(const QString& path)> take);
  // False when another main window listens already (that one takes the projects), or the
  // socket's folder is not safe.
  bool Listening() const { return server_.isListening(); }

private:
  void Serve();
  QLocalServer server_;
  std::function<HandOff(const QString&)> take_;
};

// The other side, without blocking: done comes through the caller's event loop with the
// answer (NoWindow when none came within timeoutMs, the socket's folder is not safe or
// another user answers), or before this returns when no window listens at all.
void HandProjectOver(const QString& socketName, const QString& projectPath,
                     std::function<void(HandOff)> done, int timeoutMs = 3000);

}  // namespace quorvane
