#pragma once
// Handles given to the page: a number that stands for a native object until it is closed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace shell {

using ResourceId = std::uint64_t;

template <class T>
class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    ResourceId id = next_++;
    values_.emplace(id, std::move(value));
    return id;
  }
  std::shared_ptr<T> get(ResourceId id) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : it->second;
  }
  // Removes the entry and gives it back (null when there was none).
  std::shared_ptr<T> take(ResourceId id) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(id);
    if (it == values_.end()) return nullptr;
    auto value = std::move(it->second);
    values_.erase(it);
    return value;
  }
  std::vector<std::shared_ptr<T>> all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> out;
    for (const auto& [id, value] : values_) out.push_back(value);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::map<ResourceId, std::shared_ptr<T>> values_;
  ResourceId next_ = 1;  // ids start at 1 so that none is falsy on the page
};

}  // namespace shell
