#include "facts/TileFacts.h"

#include "platform/HttpDate.h"

#include <QCryptographicHash>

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

}  // namespace quorvane
