#include "tray_icons.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>

#include "shell/assets.hpp"

namespace ostrel {

// The pictures scripts/render-icons.sh renders into icons/tray/, compiled in: "/<tone>-<size>.rgba",
// RGBA, 8 bits per channel, straight alpha, rows from the top.
std::span<const shell::EmbeddedAsset> tray_pictures();

namespace {

constexpr std::string_view kPlain = "plain";
constexpr std::string_view kSuffix = ".rgba";

struct Picture {
  std::string_view tone;
  int size = 0;
  const shell::EmbeddedAsset* file = nullptr;
};

std::optional<Picture> picture_of(const shell::EmbeddedAsset& file) {
  std::string_view name = file.path;
  if (!name.starts_with('/') || !name.ends_with(kSuffix)) return std::nullopt;
  name = name.substr(1, name.size() - 1 - kSuffix.size());
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  int size = 0;
  const char* end = name.data() + name.size();
  const auto [at, error] = std::from_chars(name.data() + dash + 1, end, size);
  if (error != std::errc() || at != end || size <= 0 || file.size != static_cast<std::size_t>(size) * size * 4) {
    return std::nullopt;
  }
  return Picture{name.substr(0, dash), size, &file};
}

// Read once from the file names, smallest first: the page names a tone with every label.
const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = [] {
    std::vector<Picture> found;
    for (const auto& file : tray_pictures()) {
      if (auto picture = picture_of(file)) found.push_back(*picture);
    }
    std::sort(found.begin(), found.end(), [](const Picture& a, const Picture& b) { return a.size < b.size; });
    return found;
  }();
  return all;
}

std::vector<shell::Image> pictures_of(std::string_view tone) {
  std::vector<shell::Image> out;
  for (const auto& picture : pictures()) {
    if (picture.tone != tone) continue;
    // The build made the stream: one that does not unpack is left out.
    const auto pixels = shell::unpack(*picture.file);
    if (!pixels) continue;
    out.push_back(shell::Image{picture.size, picture.size, std::vector<std::uint8_t>(pixels->begin(), pixels->end())});
  }
  return out;
}

}  // namespace

bool is_tray_tone(std::string_view tone) {
  if (tone == kPlain) return false;
  return std::any_of(pictures().begin(), pictures().end(), [&](const Picture& picture) { return picture.tone == tone; });
}

std::optional<std::vector<shell::Image>> tray_icon(std::string_view tone) {
  if (!is_tray_tone(tone)) return std::nullopt;
  return pictures_of(tone);
}

std::vector<shell::Image> plain_tray_icon() { return pictures_of(kPlain); }

}  // namespace ostrel
