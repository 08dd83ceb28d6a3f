#pragma once
// Downloads an installer into a file of a folder, hashing it on the way, and accepts it only
// when its minisign signature holds. Whatever fails, no file is left behind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "shell/result.hpp"
#include "updater/https.hpp"
#include "updater/minisign.hpp"

namespace shell {

enum class DownloadEventKind { Started, Progress, Finished };

struct DownloadEvent {
  DownloadEventKind kind;
  std::optional<std::uint64_t> content_length;  // Started: the announced size, when there is one
  std::uint64_t chunk_length = 0;               // Progress: bytes received since the last Progress
};

struct DownloadRequest {
  std::string url;
  std::filesystem::path folder;  // the file is created here
  HttpsOptions https;
  std::uint64_t max_bytes = 0;
  const PublicKey* key = nullptr;
  const Signature* signature = nullptr;
  std::function<void(const DownloadEvent&)> on_event;
  // Progress is sent when this many bytes gathered or this much time passed since the last one.
  std::uint64_t progress_bytes = 256 * 1024;
  std::chrono::milliseconds progress_interval{100};
};

// A downloaded file, removed from disk with its owner unless released.
class DownloadedFile {
 public:
  DownloadedFile() = default;
  explicit DownloadedFile(std::filesystem::path path) : path_(std::move(path)) {}
  DownloadedFile(DownloadedFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  DownloadedFile& operator=(DownloadedFile&& other) noexcept;
  DownloadedFile(const DownloadedFile&) = delete;
  DownloadedFile& operator=(const DownloadedFile&) = delete;
  ~DownloadedFile() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  void remove();

 private:
  std::filesystem::path path_;
};

Result<DownloadedFile> download_verified(const DownloadRequest& request);

}  // namespace shell
