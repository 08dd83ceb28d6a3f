#pragma once
// The downloaded installer, opened again to be checked just before it is started. On Windows
// nobody may write, rename or remove the file while it is held, so the file checked is the file
// started; elsewhere the second check narrows the gap but cannot close it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "shell/result.hpp"

namespace shell {

class HeldFile {
 public:
  virtual ~HeldFile() = default;
  // The next bytes of the file; 0 at its end.
  virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

Result<std::unique_ptr<HeldFile>> hold_file(const std::filesystem::path& path);

}  // namespace shell
