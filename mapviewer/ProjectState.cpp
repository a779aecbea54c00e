#include "ProjectState.h"

#include "platform/Paths.h"
#include "platform/TileFileRead.h"
#include "tiles/TileGrid.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool ParseTileFileName(const char* name, int& x, int& y) {
  const char* p = name;
  const auto number = [&p](int& v) {
    const char* start = p;
    if (*p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + (*p++ - '0');
      if (n > 2147483648LL) return false;
    }
    if (*start == '-') n = -n;
    if (n < INT32_MIN || n > INT32_MAX) return false;
    v = int(n);
    return true;
  };
  if (!number(x) || *p++ != '_' || !number(y) || std::strcmp(p, ".jpg") != 0) return false;
  // Only the name the program writes for (x, y): "01_2.jpg" is no tile of it.
  return TileFileName("", x, y) == name;
}

QRgb ProjectState::ColourOf(TileState s) {
  switch (s) {
    case TileState::Stored: return qRgb(67, 160, 71);
    case TileState::Blank: return qRgb(245, 166, 35);
    case TileState::Missing: return qRgb(211, 47, 47);
    case TileState::Unknown: break;
  }
  return qRgb(120, 130, 140);
}

TileState ProjectState::ClassifyFile(const std::string& path, long long size,
                                     const std::string& blank) {
  if (blank.empty() || size != (long long)blank.size()) return TileState::Stored;
  // A file that is another by now (a pipe put in its place) is not waited for.
  std::string bytes;
  if (ReadTileFile(path, bytes, blank.size()) == TileReadResult::Ok && bytes == blank)
    return TileState::Blank;
  return TileState::Stored;
}

ProjectState::ProjectState(std::string tileFolder, const TileRange& range, std::string blank)
    : folder_(std::move(tileFolder)),
      range_(range),
      blank_(std::move(blank)),
      folderExists_(DirectoryExists(folder_)) {
  if (range_.Count() > 0 && range_.Count() <= kMaxGridTiles)
    grid_.assign(size_t((range_.Count() + 3) / 4), 0);
  overview_ = std::make_shared<StateOverview>();
}

ProjectState::~ProjectState() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ProjectState::StartScan() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Scan(); });
}

void ProjectState::WaitForScan() {
  if (thread_.joinable()) thread_.join();
}

bool ProjectState::Inside(int x, int y) const {
  return x >= range_.MinX && x <= range_.MaxX && y >= range_.MinY && y <= range_.MaxY;
}

size_t ProjectState::IndexOf(int x, int y) const {
  return size_t(range_.MaxY - y) * size_t(range_.Columns()) + size_t(x - range_.MinX);
}

TileState ProjectState::Get(size_t i) const {
  // The byte is written by other threads with atomic operations.
  const uint8_t b = std::atomic_ref<const uint8_t>(grid_[i >> 2]).load(std::memory_order_relaxed);
  return TileState((b >> ((i & 3) * 2)) & 3);
}

void ProjectState::Set(size_t i, TileState s, bool onlyIfUnknown) {
  std::atomic_ref<uint8_t> b(grid_[i >> 2]);
  const int shift = int(i & 3) * 2;
  uint8_t old = b.load(std::memory_order_relaxed);
  for (;;) {
    if (onlyIfUnknown && ((old >> shift) & 3) != 0) return;
    const uint8_t next = uint8_t((old & ~(3 << shift)) | (uint8_t(s) << shift));
    if (b.compare_exchange_weak(old, next, std::memory_order_relaxed)) return;
  }
}

TileState ProjectState::StateOf(int x, int y) const {
  if (!Inside(x, y) || grid_.empty()) return TileState::Unknown;
  const TileState s = Get(IndexOf(x, y));
  return s == TileState::Unknown && ScanComplete() ? TileState::Missing : s;
}

void ProjectState::Record(int x, int y, TileState state) {
  if (Inside(x, y) && !grid_.empty()) Set(IndexOf(x, y), state, true);
}

StateCounts ProjectState::Counts() const {
  StateCounts c;
  c.total = range_.Count();
  c.complete = ScanComplete();
  c.stored = stored_.load();
  c.blank = blankCount_.load();
  if (c.complete) c.missing = c.total - c.stored - c.blank;
  return c;
}

std::shared_ptr<const StateOverview> ProjectState::Overview() const {
  std::lock_guard lock(overviewMutex_);
  return overview_;
}

void ProjectState::Scan() {
  // The pass yields to the loaders and the window: the first picture matters more.
  setpriority(PRIO_PROCESS, 0, 10);
  DIR* dir = folderExists_ ? opendir(folder_.c_str()) : nullptr;
  auto lastOverview = Clock::now();
  auto overviewEvery = std::chrono::milliseconds(250);
  if (dir) {
    const int dfd = dirfd(dir);
    while (!stop_) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (!e) break;
      int x = 0, y = 0;
      if (!ParseTileFileName(e->d_name, x, y) || !Inside(x, y)) continue;
      struct stat st;
      if (fstatat(dfd, e->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
      // A pipe or a device named like a tile is a file no picture comes from: stored, as a
      // corrupt tile is (the loader shows it so), and never opened here.
      const TileState s = S_ISREG(st.st_mode)
                              ? ClassifyFile(folder_ + e->d_name, st.st_size, blank_)
                              : TileState::Stored;
      (s == TileState::Blank ? blankCount_ : stored_).fetch_add(1);
      if (!grid_.empty()) Set(IndexOf(x, y), s, false);
      if (Clock::now() - lastOverview > overviewEvery) {
        const auto t0 = Clock::now();
        BuildOverview();
        lastOverview = Clock::now();
        // A huge range is not redrawn more than a fifth of the time.
        overviewEvery = std::max<std::chrono::milliseconds>(
            std::chrono::milliseconds(250),
            std::chrono::duration_cast<std::chrono::milliseconds>((lastOverview - t0) * 4));
      }
    }
    closedir(dir);
  }
  if (stop_) return;
  complete_.store(true, std::memory_order_release);
  BuildOverview();
}

void ProjectState::BuildOverview() {
  auto ov = std::make_shared<StateOverview>();
  if (!grid_.empty()) {
    const long long cols = range_.Columns(), rows = range_.Rows();
    const int bx = int((cols + StateOverview::kSide - 1) / StateOverview::kSide);
    const int by = int((rows + StateOverview::kSide - 1) / StateOverview::kSide);
    int w = int((cols + bx - 1) / bx), h = int((rows + by - 1) / by);
    const bool done = ScanComplete();
    // Codes ordered so that the larger is the worse: unknown, stored, blank, missing.
    std::vector<uint8_t> codes(size_t(w) * size_t(h), 0);
    for (long long r = 0; r < rows && !stop_; ++r) {
      uint8_t* line = codes.data() + size_t(r / by) * size_t(w);
      const size_t base = size_t(r) * size_t(cols);
      for (long long c = 0; c < cols; ++c) {
        uint8_t s = uint8_t(Get(base + size_t(c)));
        if (s == 0 && done) s = uint8_t(TileState::Missing);
        uint8_t& p = line[c / bx];
        if (s > p) p = s;
      }
    }
    int tx = bx, ty = by;
    for (;;) {
      QImage img(w, h, QImage::Format_RGB32);
      for (int r = 0; r < h; ++r) {
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(r));
        for (int c = 0; c < w; ++c) out[c] = ColourOf(TileState(codes[size_t(r) * w + c]));
      }
      ov->levels.push_back({img, tx, ty});
      if (w == 1 && h == 1) break;
      const int w2 = (w + 1) / 2, h2 = (h + 1) / 2;
      std::vector<uint8_t> next(size_t(w2) * size_t(h2), 0);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          uint8_t& p = next[size_t(r / 2) * w2 + c / 2];
          p = std::max(p, codes[size_t(r) * w + c]);
        }
      codes.swap(next);
      w = w2;
      h = h2;
      tx *= 2;
      ty *= 2;
    }
  }
  {
    std::lock_guard lock(overviewMutex_);
    overview_ = std::move(ov);
  }
  version_.fetch_add(1, std::memory_order_release);
}

}  // namespace quorvane
