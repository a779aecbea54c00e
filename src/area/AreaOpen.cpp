#include "area/AreaOpen.h"
#include "platform/Texts.h"

#include <cpl_vsi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace quorvane {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// A message of GDAL's as one line of at most about 300 bytes, cut between characters.
std::string OneLine(const char* message) {
  std::string out;
  for (const char* p = message; p && *p && out.size() < 300; ++p) {
    const unsigned char c = (unsigned char)*p;
    out += c < 0x20 || c == 0x7f ? ' ' : char(c);
  }
  if (message && std::strlen(message) > out.size()) {
    while (!out.empty() && ((unsigned char)out.back() & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && (unsigned char)out.back() >= 0xC0) out.pop_back();
    out += "…";
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string MegabytesText(long long bytes) { return std::to_string(bytes >> 20) + " MB"; }

enum class Kind { Missing, Regular, Folder, Special };

struct Seen {
  Kind What = Kind::Missing;
  long long Bytes = 0;
};

// stat only: it opens nothing, so a FIFO cannot block it.
Seen Look(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {Kind::Regular, (long long)st.st_size};
  if (S_ISDIR(st.st_mode)) return {Kind::Folder, 0};
  return {Kind::Special, 0};
}

const char* kSpecial = QT_TRANSLATE_NOOP("AreaOpen", "%1 不是一般檔案 (具名管道、裝置或通訊端), 不能讀取");
const char* kZipped = QT_TRANSLATE_NOOP("AreaOpen", "%1 是壓縮檔, 範圍檔只接受 KMZ 這種壓縮檔 (其他的請先解壓)");

// A zip's first bytes. Opened without blocking: a FIFO put in its place meanwhile cannot
// hold it.
bool StartsAsZip(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  return got == 4 && std::memcmp(head, "PK\3\4", 4) == 0;
}

// GDAL's own readers open a zip through /vsizip with no bound on what it inflates to (a
// Shapefile driver's .shz and .shp.zip, GeoPackage's .gpkg.zip, LIBKML any zip): only a KMZ,
// inflated here within the bound, is taken.
Result<void> CheckFile(const std::string& path, const std::string& bad, bool zipTaken = false) {
  const Seen seen = Look(path);
  if (seen.What == Kind::Special) return Problem{bad + QTr("AreaOpen", kSpecial).arg(QString::fromStdString(path)).toStdString()};
  if (seen.What == Kind::Regular && seen.Bytes > kAreaFileMaxBytes)
    return Problem{bad + QTr("AreaOpen", "%1 超過範圍檔的大小上限 %2")
                               .arg(QString::fromStdString(path), QString::fromStdString(MegabytesText(kAreaFileMaxBytes)))
                               .toStdString()};
  const std::string name = Lower(path);
  if (seen.What == Kind::Regular && !zipTaken &&
      (name.ends_with(".shz") || name.ends_with(".shp.zip") || name.ends_with(".gpkg.zip") || StartsAsZip(path)))
    return Problem{bad + QTr("AreaOpen", kZipped).arg(QString::fromStdString(path)).toStdString()};
  return {};
}

// Every file GDAL may open with path: a folder's files, or the file and those named as it
// with another ending (a shapefile's .shx, .dbf, .prj, .cpg; a GeoPackage's -wal, -shm).
Result<void> CheckDataset(const std::filesystem::path& path, bool folder, const std::string& bad) {
  namespace fs = std::filesystem;
  const fs::path dir = folder ? path : path.parent_path();
  const std::string stem = Lower(path.stem().string());
  std::error_code error;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Lower(it->path().filename().string());
    const bool sibling = name.size() > stem.size() && name.starts_with(stem) &&
                         (name[stem.size()] == '.' || name[stem.size()] == '-');
    if (!folder && name != stem && !sibling) continue;
    // A zip is refused as the file given (but a KMZ) or in a folder GDAL reads whole; one
    // beside the file given (the download a shapefile came in) is no part of it.
    const bool given = !folder && name == Lower(path.filename().string());
    const bool zipTaken = !folder && (!given || name.ends_with(".kmz"));
    if (Result<void> ok = CheckFile(it->path().string(), bad, zipTaken); !ok) return ok;
  }
  return {};
}

// The drivers an area file may be read with; KML by GDAL's own reader where there is one.
std::vector<const char*> Drivers(bool kmlOnly) {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
  const char* kml = GDALGetDriverByName("KML") ? "KML" : "LIBKML";
  if (kmlOnly) return {kml, nullptr};
  return {"GeoJSON", kml, "GPX", "ESRI Shapefile", "GPKG", "FlatGeobuf", nullptr};
}

// A KMZ's document (doc.kml, or else its first .kml), inflated into memory up to the bound.
Result<std::unique_ptr<std::string>> KmzDocument(const std::string& path, const std::string& bad) {
  const std::string zip = "/vsizip/" + path;
  char** names = VSIReadDirRecursive(zip.c_str());
  std::string member;
  for (char** n = names; n && *n; ++n) {
    const std::string name = Lower(*n);
    if (name == "doc.kml") {
      member = zip + "/" + *n;
      break;
    }
    if (member.empty() && name.ends_with(".kml")) member = zip + "/" + *n;
  }
  CSLDestroy(names);
  if (member.empty()) return Problem{bad + Tr("AreaOpen", "KMZ 中沒有 KML 文件")};
  const std::string tooBig = bad + QTr("AreaOpen", "KMZ 中的 KML 文件解壓後超過大小上限 %1")
                                          .arg(QString::fromStdString(MegabytesText(kAreaFileMaxBytes)))
                                          .toStdString();
  VSIStatBufL stated{};
  if (VSIStatL(member.c_str(), &stated) == 0 && (long long)stated.st_size > kAreaFileMaxBytes) return Problem{tooBig};
  VSILFILE* in = VSIFOpenL(member.c_str(), "rb");
  if (!in) return Problem{bad + Tr("AreaOpen", "KMZ 無法解壓")};
  // Read in steps all the same: the size the zip states may lie.
  auto data = std::make_unique<std::string>();
  data->reserve(size_t(stated.st_size) + 1);
  char step[1 << 16];
  for (size_t got; (got = VSIFReadL(step, 1, sizeof step, in)) > 0;) {
    data->append(step, got);
    if ((long long)data->size() > kAreaFileMaxBytes) {
      VSIFCloseL(in);
      return Problem{tooBig};
    }
  }
  VSIFCloseL(in);
  return data;
}

}  // namespace

GdalScope::GdalScope()
    : noReadDir_("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR", false),
      noNetwork_("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".quorvane-reads-no-network", false) {
  CPLPushErrorHandlerEx(&GdalScope::Keep, this);
}

GdalScope::~GdalScope() { CPLPopErrorHandler(); }

std::string GdalScope::Said() const { return said_.empty() ? "" : " (GDAL: " + said_ + ")"; }

void CPL_STDCALL GdalScope::Keep(CPLErr level, CPLErrorNum, const char* message) {
  auto* self = static_cast<GdalScope*>(CPLGetErrorHandlerUserData());
  if (!self || level == CE_Debug || level == CE_None) return;
  // The first failure says most; a warning only while there is none.
  if (level >= CE_Failure && !self->failed_) {
    self->said_ = OneLine(message);
    self->failed_ = true;
  } else if (self->said_.empty()) {
    self->said_ = OneLine(message);
  }
}

AreaDataset::AreaDataset(std::unique_ptr<GDALDataset> ds, std::string memoryFile, std::unique_ptr<std::string> bytes)
    : ds_(std::move(ds)), memoryFile_(std::move(memoryFile)), bytes_(std::move(bytes)) {}

AreaDataset::AreaDataset(AreaDataset&& other) noexcept
    : ds_(std::move(other.ds_)), memoryFile_(std::move(other.memoryFile_)), bytes_(std::move(other.bytes_)) {
  other.memoryFile_.clear();
}

AreaDataset::~AreaDataset() {
  ds_.reset();
  if (!memoryFile_.empty()) VSIUnlink(memoryFile_.c_str());
}

Result<AreaDataset> OpenAreaDataset(const std::string& path, const std::string& bad, const GdalScope& scope) {
  // GDAL reads a path starting /vsi… (/vsicurl/, /vsizip/…) or holding an address through
  // its own file systems, not the disk.
  if (Lower(path).starts_with("/vsi") || path.find("://") != std::string::npos)
    return Problem{bad + Tr("AreaOpen", "只讀本機磁碟上的檔案, 不接受網址或 /vsi 路徑")};
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error || path.empty()) return Problem{bad + Tr("AreaOpen", "檔案不存在")};
  const Seen seen = Look(full.string());
  if (seen.What == Kind::Missing) return Problem{bad + Tr("AreaOpen", "檔案不存在")};
  if (seen.What == Kind::Special) return Problem{bad + Tr("AreaOpen", "不是一般檔案 (具名管道、裝置或通訊端), 不能讀取")};
  if (Result<void> ok = CheckDataset(full, seen.What == Kind::Folder, bad); !ok) return ok.error();
  const bool kmz = seen.What == Kind::Regular && Lower(full.string()).ends_with(".kmz");
  if (Result<void> ok = CheckFile(full.string(), bad, kmz); !ok) return ok.error();

  std::string memory;
  std::unique_ptr<std::string> bytes;
  if (kmz) {
    static std::atomic<unsigned long long> counter{0};
    Result<std::unique_ptr<std::string>> document = KmzDocument(full.string(), bad);
    if (!document) return document.error();
    bytes = std::move(*document);
    // GDAL reads the bytes where they are; they live as long as the dataset.
    memory = "/vsimem/quorvane-area-" + std::to_string(++counter) + ".kml";
    VSIFCloseL(VSIFileFromMemBuffer(memory.c_str(), reinterpret_cast<GByte*>(bytes->data()),
                                    vsi_l_offset(bytes->size()), FALSE));
  }
  const std::vector<const char*> drivers = Drivers(kmz);
  std::unique_ptr<GDALDataset> ds(GDALDataset::FromHandle(GDALOpenEx(
      (kmz ? memory : full.string()).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers.data(), nullptr, nullptr)));
  if (!ds) {
    if (!memory.empty()) VSIUnlink(memory.c_str());
    return Problem{bad + Tr("AreaOpen", "不是 GDAL 能讀的向量檔 (只讀 GeoJSON、KML、KMZ、GPX、Shapefile、GeoPackage、FlatGeobuf)") +
                   scope.Said()};
  }
  return AreaDataset(std::move(ds), memory, std::move(bytes));
}

}  // namespace quorvane
