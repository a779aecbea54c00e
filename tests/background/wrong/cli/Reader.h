// A watcher held as a member, though never made with new: refused as well.
#pragma once

class Reader {
  QFutureWatcher<int> watcher_;
};
