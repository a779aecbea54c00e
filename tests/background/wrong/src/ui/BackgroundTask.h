// The one place allowed to hold a watcher: the check passes over it.
#pragma once

template <typename Result>
class BackgroundTask {
  QFutureWatcher<Result> watcher_;
};
