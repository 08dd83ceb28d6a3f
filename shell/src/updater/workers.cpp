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
  for (auto& w : workers) w.thread.join();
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
