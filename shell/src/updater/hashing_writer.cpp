/*
 * Block indexes move through three states under one mutex: free_, the single filling_ block the
 * receiving thread copies into, and full_ waiting for the writer thread. write takes free blocks
 * and queues full ones, run writes, hashes and frees them, and stop either queues the partial
 * block (finish) or discards pending data (destructor) before joining the thread.
 */
#include "updater/hashing_writer.hpp"

#include <algorithm>

namespace shell {

HashingWriter::HashingWriter(NewFile& out) : out_(out), blocks_(kBlocks) {
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks_[i].reserve(kBlockSize);
    free_.push_back(i);
  }
  thread_ = std::thread([this] { run(); });
}

HashingWriter::~HashingWriter() { stop(true); }

void HashingWriter::stop(bool drop) {
  {
    std::lock_guard lock(mutex_);
    if (filling_ && !drop) full_.push_back(*filling_);
    filling_.reset();
    closing_ = true;
    dropping_ = drop;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Result<void> HashingWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::unique_lock lock(mutex_);
    if (!filling_) {
      // Blocks when all kBlocks are queued or being written, which bounds memory; a recorded write
      // error also wakes it.
      changed_.wait(lock, [&] { return !free_.empty() || error_; });
      if (error_) return *error_;
      filling_ = free_.front();
      free_.pop_front();
    }
    lock.unlock();
    // Only this thread touches the block being filled.
    auto& block = blocks_[*filling_];
    const std::size_t n = std::min(bytes.size(), kBlockSize - block.size());
    block.insert(block.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    // A partly filled block stays in filling_ across write calls; only finish queues it: a 1.5 MiB
    // write queues one full block and leaves 0.5 MiB filling.
    if (block.size() == kBlockSize) {
      lock.lock();
      full_.push_back(*filling_);
      filling_.reset();
      lock.unlock();
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  if (error_) return *error_;
  return {};
}

Result<Digest> HashingWriter::finish() {
  stop(false);
  if (error_) return *error_;
  return hash_.finish();
}

void HashingWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !full_.empty() || closing_; });
    // The thread ends only once full_ is empty, so closing still drains every queued block.
    if (full_.empty()) return;
    const std::size_t i = full_.front();
    full_.pop_front();
    // After a drop or a failed write, blocks are only recycled, so the file and the hash stop at
    // the first failure.
    const bool skip = dropping_ || error_.has_value();
    lock.unlock();
    auto& block = blocks_[i];
    std::optional<Error> failed;
    if (!skip) {
      if (auto written = out_.write(block)) {
        hash_.update(block);
      } else {
        failed = written.error();
      }
    }
    block.clear();
    lock.lock();
    if (failed) error_ = std::move(failed);
    free_.push_back(i);
    changed_.notify_all();
  }
}

}  // namespace shell
