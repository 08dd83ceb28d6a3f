#include "updater/workers.hpp"

#include <algorithm>

namespace shell {

WorkerSet::~WorkerSet() { close(); }

void WorkerSet::close() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    workers.swap(workers_);
  }
  // The page channel's calls hold the application, so the last of them to end can be the one
  // that takes the facility, and this set, with it; that thread cannot wait for itself.
  for (auto& w : workers) {
    if (w.thread.get_id() == std::this_thread::get_id()) {
      w.thread.detach();
    } else {
      w.thread.join();
    }
  }
}

void WorkerSet::run(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  auto finished = std::stable_partition(workers_.begin(), workers_.end(), [](const Worker& w) { return !*w.done; });
  for (auto it = finished; it != workers_.end(); ++it) it->thread.join();
  workers_.erase(finished, workers_.end());
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back({std::thread([work = std::move(work), done] {
                        work();
                        *done = true;
                      }),
                      done});
}

}  // namespace shell
