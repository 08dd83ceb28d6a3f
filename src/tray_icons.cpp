#include "tray_icons.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdint>

#include "tray_icon_pixels.hpp"

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 4> kTones = {"ok", "warn", "danger", "muted"};

// Unpacked once, on first use; the program cannot have been built with a stream that fails.
const std::vector<std::uint8_t>& unpacked() {
  static const std::vector<std::uint8_t> pixels = [] {
    const auto packed = packed_tray_pictures();
    std::vector<std::uint8_t> out(packed.unpacked_size);
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(packed.packed.size(), packed.packed.data(), &size, out.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != out.size()) {
      out.clear();
    }
    return out;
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

std::optional<std::vector<shell::Image>> tray_icon(std::string_view tone) {
  for (const auto known : kTones) {
    if (tone == known) return pictures_of(tone);
  }
  return std::nullopt;
}

std::vector<shell::Image> plain_tray_icon() { return pictures_of("plain"); }

}  // namespace ostrel
