/*
 * Caches tiles read from a source, keeping for each its encoded bytes and a decoded picture, most
 * recently used first. Get serves a hit, decodes again from kept bytes when the picture was
 * trimmed, or reads a tile once while other callers for it wait on the condition variable. Trim
 * drops pictures beyond the decoded budget, then whole entries beyond the encoded budget, sparing
 * the newest.
 */
#include "SourceTileCache.h"

namespace quorvane {

size_t SourceTileCache::DecodedCost(const Entry& e) {
  // Four bytes per pixel.
  return e.Picture ? size_t(e.Picture->Width()) * e.Picture->Height() * 4 : 0;
}

size_t SourceTileCache::EncodedCost(const Entry& e) {
  // An entry without bytes still costs its bookkeeping, so a flood of holes stays bounded.
  constexpr size_t kOverhead = 128;
  return kOverhead + (e.Encoded ? e.Encoded->size() : 0);
}

SourceRead SourceTileCache::Get(const Tile& tile, const std::function<SourceRead()>& read) {
  std::unique_lock lock(m_);
  std::shared_ptr<const std::string> encoded;
  for (;;) {
    if (const auto it = map_.find(tile); it != map_.end()) {
      // A hit moves to the front, so Trim works from the least recently used end.
      order_.splice(order_.begin(), order_, it->second);
      const Entry& e = it->second->second;
      SourceRead r;
      r.Picture = e.Picture;
      r.Corrupt = e.Corrupt;
      // Entries with a picture, corrupt ones and holes without bytes are answered from the cache.
      if (e.Picture || !e.Encoded || e.Corrupt) return r;
      encoded = e.Encoded;  // its picture went: decoded again below
      break;
    }
    // Another thread is reading this tile: wait, then look again, as that read may have stored it
    // or failed.
    if (!reading_.count(tile)) break;
    ++waiting_;
    cv_.wait(lock);
    --waiting_;
  }
  if (encoded) {
    // Decoding runs unlocked; the entry may meanwhile be trimmed or given a picture, so the result
    // is stored only if it still has none.
    lock.unlock();
    SourceRead r;
    r.Picture = decode_(tile, *encoded);
    lock.lock();
    if (const auto it = map_.find(tile); it != map_.end() && !it->second->second.Picture) {
      it->second->second.Picture = r.Picture;
      decoded_ += DecodedCost(it->second->second);
      Trim();
    }
    return r;
  }
  // Marks the tile as being read so concurrent Gets wait instead of reading too.
  reading_.insert(tile);
  ++reads_;
  lock.unlock();
  SourceRead r;
  try {
    r = read();
    // A read that brings bytes but no picture is decoded here, and a failed decode marks it
    // corrupt.
    if (!r.Failed && !r.Picture && !r.Encoded.empty()) {
      encoded = std::make_shared<const std::string>(std::move(r.Encoded));
      r.Encoded.clear();
      r.Picture = decode_(tile, *encoded);
      r.Corrupt = r.Corrupt || !r.Picture;
    }
  } catch (...) {
    // An exception still clears the mark and wakes waiters, who would otherwise wait forever.
    lock.lock();
    reading_.erase(tile);
    cv_.notify_all();
    throw;
  }
  lock.lock();
  reading_.erase(tile);
  // Failed reads are not cached; waiters then find neither entry nor mark and read themselves.
  if (!r.Failed) Put(tile, Entry{encoded, r.Picture, r.Corrupt});
  cv_.notify_all();
  return r;
}

void SourceTileCache::Put(const Tile& tile, Entry entry) {
  // Replacing removes the old entry's costs first.
  if (const auto it = map_.find(tile); it != map_.end()) Erase(it->second);
  decoded_ += DecodedCost(entry);
  encoded_ += EncodedCost(entry);
  order_.emplace_front(tile, std::move(entry));
  map_[tile] = order_.begin();
  Trim();
}

void SourceTileCache::Trim() {
  // The newest always stays whole, even alone over a budget.
  for (auto it = order_.end(); decoded_ > decodedBudget_ && it != order_.begin();) {
    --it;
    if (it == order_.begin()) break;
    if (!it->second.Picture) continue;
    if (it->second.Encoded) {
      decoded_ -= DecodedCost(it->second);
      it->second.Picture.reset();
    } else {
      // Nothing to decode it again from: it goes whole (a file is read again).
      auto gone = it++;
      // it was stepped past the erased node first, so it stays valid and the next --it reaches the
      // entry before the erased one.
      Erase(gone);
    }
  }
  while (encoded_ > encodedBudget_ && order_.size() > 1) Erase(std::prev(order_.end()));
}

void SourceTileCache::Erase(Order::iterator it) {
  decoded_ -= DecodedCost(it->second);
  encoded_ -= EncodedCost(it->second);
  // The map holds the list's iterators, so both are erased together.
  map_.erase(it->first);
  order_.erase(it);
}

size_t SourceTileCache::DecodedBytes() const {
  std::lock_guard lock(m_);
  return decoded_;
}

size_t SourceTileCache::EncodedBytes() const {
  std::lock_guard lock(m_);
  return encoded_;
}

size_t SourceTileCache::Count() const {
  std::lock_guard lock(m_);
  return map_.size();
}

int SourceTileCache::Waiting() const {
  std::lock_guard lock(m_);
  return waiting_;
}

long long SourceTileCache::Reads() const {
  std::lock_guard lock(m_);
  return reads_;
}

}  // namespace quorvane
