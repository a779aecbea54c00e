#pragma once
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvane {

namespace tileserver {

// A map from key to value that drops the least recently used first, bounded by the total
// cost of what it holds (a value costing more than the whole is never kept). Any thread.
template <class Value>
class LruCache {
public:
  using CostOf = size_t (*)(const std::string& key, const Value& value);
  LruCache(size_t maxBytes, CostOf cost) : maxBytes_(maxBytes), cost_(cost) {}

  // Nothing when the key is not there.
  std::optional<Value> Get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->Value_;
  }

  void Put(const std::string& key, Value value) {
    Entry entry{key, std::move(value), 0};
    entry.Cost = cost_(entry.Key, entry.Value_);
    if (entry.Cost > maxBytes_) return;
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
      bytes_ -= it->second->Cost;
      order_.erase(it->second);
      index_.erase(it);
    }
    bytes_ += entry.Cost;
    order_.push_front(std::move(entry));
    index_[key] = order_.begin();
    while (bytes_ > maxBytes_) {
      const Entry& last = order_.back();
      bytes_ -= last.Cost;
      index_.erase(last.Key);
      order_.pop_back();
    }
  }

  size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }

private:
  struct Entry {
    std::string Key;
    Value Value_;
    size_t Cost = 0;
  };
  const size_t maxBytes_;
  const CostOf cost_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
};

}  // namespace tileserver

}  // namespace quorvane
