// The download's file with the POSIX calls: O_EXCL for "only if not there", and O_CLOEXEC so that
// the bridge and the installer started later never inherit it.

#include "updater/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    Error error = write_error(path);
    if (errno == EEXIST) error.code = kExists;
    return error;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    Error error = write_error(path);
    ::close(fd);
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
  const bool closed = std::fclose(static_cast<std::FILE*>(std::exchange(handle_, nullptr))) == 0;
  if (!closed) return write_error(path_);
  return {};
}

}  // namespace shell
