// A window that watches its own work instead of using BackgroundTask: the check refuses it.
// A comment may still name QFutureWatcher.
#include <QFutureWatcher>

void Window::Read() {
  auto* watcher = new QFutureWatcher<int>(this);  // refused
  /* QFutureWatcher in a block comment
   * QFutureWatcher on its next line */
}
