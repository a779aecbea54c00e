#include "facts/TileFacts.h"

#include "platform/HttpDate.h"

#include <QCryptographicHash>

#include <charconv>
#include <sys/xattr.h>

namespace quorvane {

std::string ContentHash(std::string_view bytes) {
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                     QCryptographicHash::Sha256);
  return std::string(digest.constData(), 16);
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

void TagTileFile(const std::string& path, const TileFacts& facts) {
  if (facts.Hash.empty() || (facts.ETag.empty() && facts.LastModified <= 0)) return;
  if (facts.ETag.find_first_of("\r\n") != std::string::npos) return;
  const std::string tag = Hex(facts.Hash) + "\n" + std::to_string(facts.LastModified) + "\n" + facts.ETag;
  if (tag.size() > kMaxTagBytes) return;
  // The file itself, never what a link names.
  lsetxattr(path.c_str(), kTagName, tag.data(), tag.size(), 0);
}

bool TakeTileFileTag(const std::string& path, TileFacts& facts) {
  char buffer[kMaxTagBytes];
  const ssize_t n = lgetxattr(path.c_str(), kTagName, buffer, sizeof buffer);
  if (n <= 0 || facts.Hash.empty()) return false;
  const std::string tag(buffer, size_t(n));
  const size_t first = tag.find('\n'), second = first == std::string::npos ? first : tag.find('\n', first + 1);
  if (second == std::string::npos || tag.compare(0, first, Hex(facts.Hash)) != 0) return false;
  long long lastModified = 0;
  const auto [end, error] = std::from_chars(tag.data() + first + 1, tag.data() + second, lastModified);
  if (error != std::errc() || end != tag.data() + second || lastModified < 0) return false;
  facts.LastModified = lastModified;
  facts.ETag = tag.substr(second + 1);
  return !facts.ETag.empty() || facts.LastModified > 0;
}

}  // namespace quorvane
