/*
 * Opens the download target with stdio in exclusive-create mode and writes to it unbuffered. Each
 * stdio failure becomes an Error whose message carries the path and the errno text. A name that is
 * already taken also gets the kExists code, so a caller can tell it apart from other write
 * failures.
 */
#include "updater/new_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "updater/texts.hpp"

namespace shell {
namespace {

Error write_error(const std::filesystem::path& path) {
  return make_error(updater_text::cannot_write(path.string(), std::strerror(errno)));
}

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  // The "x" flag makes fopen fail when the file exists, so a file already there is never truncated
  // or reused.
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (f == nullptr) {
    Error error = write_error(path);
    if (errno == EEXIST) error.code = kExists;
    return error;
  }
  // Blocks go to the file whole; stdio's own buffer would only add a copy.
  std::setvbuf(f, nullptr, _IONBF, 0);
  return NewFile(f, path);
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), static_cast<std::FILE*>(handle_)) != bytes.size()) {
    return write_error(path_);
  }
  return {};
}

Result<void> NewFile::close() {
  if (handle_ == nullptr) return {};
  // The handle is cleared before fclose runs, so a second close() and the destructor return at
  // once even when this fclose failed.
  const bool closed = std::fclose(static_cast<std::FILE*>(std::exchange(handle_, nullptr))) == 0;
  if (!closed) return write_error(path_);
  return {};
}

}  // namespace shell
