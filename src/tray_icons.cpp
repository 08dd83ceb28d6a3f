#include "tray_icons.hpp"

#include <array>
#include <cstdint>

#include "shell/assets.hpp"
#include "tray_icon_pixels.hpp"

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 4> kTones = {"ok", "warn", "danger", "muted"};

// Unpacked once, on first use; the program cannot have been built with a stream that fails.
const std::string& unpacked() {
  static const std::string pixels = [] {
    const auto packed = packed_tray_pictures();
    return shell::unpack_brotli(packed.packed, packed.unpacked_size).value_or(std::string());
  }();
  return pixels;
}

std::vector<shell::Image> pictures_of(std::string_view tone) {
  const auto packed = packed_tray_pictures();
  const auto& pixels = unpacked();
  std::vector<shell::Image> out;
  std::size_t offset = 0;
  for (const char* name : packed.tones) {
    for (const int size : packed.sizes) {
      const std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
      if (name == tone && offset + bytes <= pixels.size()) {
        const auto first = pixels.begin() + static_cast<std::ptrdiff_t>(offset);
        out.push_back(shell::Image{size, size, std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(bytes))});
      }
      offset += bytes;
    }
  }
  return out;
}

}  // namespace

bool is_tray_tone(std::string_view tone) {
  for (const auto known : kTones) {
    if (tone == known) return true;
  }
  return false;
}

std::optional<std::vector<shell::Image>> tray_icon(std::string_view tone) {
  if (!is_tray_tone(tone)) return std::nullopt;
  return pictures_of(tone);
}

std::vector<shell::Image> plain_tray_icon() { return pictures_of("plain"); }

}  // namespace ostrel
