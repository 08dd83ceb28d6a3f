#pragma once
// The tray icon's pictures as scripts/render-tray-icons.sh renders them (tray_icon_pixels.cpp).

#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

struct PackedTrayPictures {
  std::span<const char* const> tones;  // "plain", the application's own picture, then the tones
  std::span<const int> sizes;          // in pixels, smallest first
  // Every size of the first tone, then of the next one: RGBA, 8 bits per channel, straight
  // alpha, rows from the top, all of it one Brotli stream.
  std::span<const std::uint8_t> packed;
  std::size_t unpacked_size;
};

PackedTrayPictures packed_tray_pictures();

}  // namespace ostrel
