// The download's file with the Win32 calls: a wide name, CREATE_NEW for "only if not there".

#include <windows.h>

#include <algorithm>
#include <limits>

#include "updater/new_file.hpp"
#include "updater/texts.hpp"
#include "windows/text.hpp"

namespace shell {
namespace {

Error write_error(const std::filesystem::path& path, DWORD code = GetLastError()) {
  Error error = make_error(updater_text::cannot_write(os::narrow(path.wstring()), os::error_text("Windows", code)));
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) error.code = NewFile::kExists;
  return error;
}

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  // Not shared: nobody changes the installer while it is written and checked.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return write_error(path);
  return NewFile(file, path);
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), n, &written, nullptr)) return write_error(path_);
    if (written == 0) return write_error(path_, ERROR_WRITE_FAULT);
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<void> NewFile::close() {
  if (handle_ == nullptr) return {};
  if (!CloseHandle(static_cast<HANDLE>(std::exchange(handle_, nullptr)))) return write_error(path_);
  return {};
}

}  // namespace shell
