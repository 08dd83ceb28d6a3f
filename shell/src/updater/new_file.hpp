#pragma once
// The file a download is written to: created only when no file of that name is there yet,
// written in whole blocks, closed once. Each platform opens it with its own calls: on Windows
// the old C runtime refuses exclusive creation and reads narrow names in the ANSI code page,
// so a user folder like "José" would not be found.

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "shell/result.hpp"

namespace shell {

class NewFile {
 public:
  // The error code when a file of that name is already there.
  static constexpr const char* kExists = "exists";

  static Result<NewFile> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { (void)close(); }

  Result<void> write(std::span<const std::uint8_t> bytes);
  // Closing can report a write the system had held back; closing again does nothing.
  Result<void> close();

 private:
  NewFile(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

  void* handle_;  // the platform's open file
  std::filesystem::path path_;
};

}  // namespace shell
