#pragma once
// Threads for the updater's long operations, so they never hold up the user-interface thread.
// Finished threads are joined when the next one starts; the rest on close() or when the set
// goes away.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class WorkerSet {
 public:
  WorkerSet() = default;
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;
  ~WorkerSet();

  // Work given after close() is dropped.
  void run(std::function<void()> work);
  // Waits for every thread; nothing starts afterwards. Any number of calls.
  void close();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
  bool closed_ = false;
};

}  // namespace shell
