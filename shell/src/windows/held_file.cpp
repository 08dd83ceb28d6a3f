#include "updater/held_file.hpp"

#include <windows.h>

#include <algorithm>

#include "updater/texts.hpp"
#include "windows/handle.hpp"
#include "windows/text.hpp"

namespace shell {
namespace {

class WinHeldFile final : public HeldFile {
 public:
  WinHeldFile(os::Handle file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}

  Result<std::size_t> read(std::span<std::uint8_t> into) override {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 20));
    if (!ReadFile(file_.get(), into.data(), want, &n, nullptr)) {
      return make_error(updater_text::cannot_read(os::narrow(path_.wstring()), os::error_text("ReadFile")));
    }
    return static_cast<std::size_t>(n);
  }

 private:
  os::Handle file_;
  std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<HeldFile>> hold_file(const std::filesystem::path& path) {
  // Others may read it (starting the installer does), but not write, rename or remove it. A
  // writer that has it open already makes this fail: such a file is not started.
  os::Handle file(CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return make_error(updater_text::cannot_read(os::narrow(path.wstring()), os::error_text("CreateFileW")));
  return std::unique_ptr<HeldFile>(std::make_unique<WinHeldFile>(std::move(file), path));
}

}  // namespace shell
