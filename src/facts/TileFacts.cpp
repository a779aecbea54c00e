#include "facts/TileFacts.h"

#include "platform/HttpDate.h"
#include "tiles/TileAddress.h"

#include <QCryptographicHash>
#include <openssl/evp.h>

#include <charconv>
#include <sys/xattr.h>

namespace quorvane {

std::string ContentHash(std::string_view bytes) {
  // SHA-256 from libcrypto, which uses the processor's SHA instructions: several times
  // faster than Qt's portable code, and every tile of a job is hashed.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) == 1 && size >= 16)
    return std::string(reinterpret_cast<const char*>(digest), 16);
  const QByteArray same = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                   QCryptographicHash::Sha256);
  return std::string(same.constData(), 16);
}

TileFacts FactsOf(const HttpValidators& validators, std::string_view bytes, long long now) {
  TileFacts f;
  f.ETag = BoundedETag(validators.ETag);
  f.LastModified = ParseHttpDate(validators.LastModified);
  f.Fetched = now;
  f.Size = (long long)bytes.size();
  f.Hash = ContentHash(bytes);
  return f;
}

HttpValidators ValidatorsOf(const TileFacts& facts) {
  // HttpDate gives "" for a time out of range: such a date is not sent.
  return {BoundedETag(facts.ETag), facts.LastModified > 0 ? HttpDate(std::time_t(facts.LastModified)) : std::string()};
}

namespace {

constexpr const char* kTagName = "user.quorvane.validators";
// An ETag past this is no validator worth keeping on a file.
constexpr size_t kMaxTagBytes = 2048;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

namespace {

// The tag's line naming whose validators they are: "z/x/y source-hash".
std::string PlaceLine(const TileTagPlace& place) {
  const QByteArray source = QByteArray::fromStdString(AddressWithoutCredentials(place.SourceAddress));
  const QByteArray digest = QCryptographicHash::hash(source, QCryptographicHash::Sha256);
  return std::to_string(place.Zoom) + "/" + std::to_string(place.X) + "/" + std::to_string(place.Y) + " " +
         Hex(std::string(digest.constData(), 8));
}

}  // namespace

FileAttribute TileFileTag(const TileFacts& facts, const TileTagPlace& place) {
  if (facts.Hash.empty() || (facts.ETag.empty() && facts.LastModified <= 0)) return {};
  if (facts.ETag.find_first_of("\r\n") != std::string::npos) return {};
  std::string tag =
      Hex(facts.Hash) + "\n" + PlaceLine(place) + "\n" + std::to_string(facts.LastModified) + "\n" + facts.ETag;
  if (tag.size() > kMaxTagBytes) return {};
  return {kTagName, std::move(tag)};
}

void TagTileFile(const std::string& path, const TileFacts& facts, const TileTagPlace& place) {
  const FileAttribute tag = TileFileTag(facts, place);
  // The file itself, never what a link names.
  if (!tag.Name.empty()) lsetxattr(path.c_str(), tag.Name.c_str(), tag.Value.data(), tag.Value.size(), 0);
}

bool TakeTileFileTag(const std::string& path, const TileTagPlace& place, TileFacts& facts) {
  char buffer[kMaxTagBytes];
  const ssize_t n = lgetxattr(path.c_str(), kTagName, buffer, sizeof buffer);
  if (n <= 0 || facts.Hash.empty()) return false;
  const std::string tag(buffer, size_t(n));
  // Hash, place, date: each ends at a line's end; the ETag is the rest.
  size_t ends[3];
  for (size_t i = 0, from = 0; i < 3; ++i) {
    ends[i] = tag.find('\n', from);
    if (ends[i] == std::string::npos) return false;
    from = ends[i] + 1;
  }
  if (tag.compare(0, ends[0], Hex(facts.Hash)) != 0) return false;
  if (tag.compare(ends[0] + 1, ends[1] - ends[0] - 1, PlaceLine(place)) != 0) return false;
  long long lastModified = 0;
  const auto [end, error] = std::from_chars(tag.data() + ends[1] + 1, tag.data() + ends[2], lastModified);
  if (error != std::errc() || end != tag.data() + ends[2]) return false;
  if (lastModified != 0 && !HttpDateInRange(lastModified)) return false;
  const std::string etag = tag.substr(ends[2] + 1);
  if (etag.size() > kMaxETagBytes) return false;
  if (etag.empty() && lastModified == 0) return false;
  facts.LastModified = lastModified;
  facts.ETag = etag;
  return true;
}

}  // namespace quorvane
