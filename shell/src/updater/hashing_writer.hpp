#pragma once
// Writes a download to its file and hashes it on a thread of its own, so the thread that
// receives only copies: BLAKE2b and the writes on the receiving thread held a loopback
// download to 0.6× the speed of curl. At most kBlocks blocks of kBlockSize are held.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "shell/result.hpp"
#include "updater/minisign.hpp"
#include "updater/new_file.hpp"

namespace shell {

class HashingWriter {
 public:
  static constexpr std::size_t kBlockSize = 1024 * 1024;
  static constexpr std::size_t kBlocks = 4;

  // `out` stays open and owned by the caller.
  explicit HashingWriter(NewFile& out);
  ~HashingWriter();  // a writer not finished drops what it still holds
  HashingWriter(const HashingWriter&) = delete;
  HashingWriter& operator=(const HashingWriter&) = delete;

  // From the receiving thread; fails once a write has failed, with that write's error.
  Result<void> write(std::span<const std::uint8_t> bytes);
  // Writes what is left and gives the hash of everything written.
  Result<Digest> finish();

 private:
  void run();
  void stop(bool drop);

  NewFile& out_;
  Blake2b hash_;
  std::vector<std::vector<std::uint8_t>> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;
  std::deque<std::size_t> full_;
  std::optional<std::size_t> filling_;  // the block the receiving thread copies into
  bool closing_ = false;
  bool dropping_ = false;
  std::optional<Error> error_;
  std::thread thread_;
};

}  // namespace shell
