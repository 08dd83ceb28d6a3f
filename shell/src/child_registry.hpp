#pragma once
// The children a child-process facility started and has not seen end yet, by process id. It
// holds them weakly: the reader that reports a child's end owns its record.

#include <map>
#include <memory>
#include <mutex>

namespace shell {

template <class Id, class Record>
class ChildRegistry {
 public:
  void add(const std::shared_ptr<Record>& record) {
    std::lock_guard lock(mutex_);
    children_[record->pid] = record;
  }
  void remove(Id pid) {
    std::lock_guard lock(mutex_);
    children_.erase(pid);
  }
  std::shared_ptr<Record> find(Id pid) const {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    return it == children_.end() ? nullptr : it->second.lock();
  }

 private:
  mutable std::mutex mutex_;
  std::map<Id, std::weak_ptr<Record>> children_;
};

}  // namespace shell
