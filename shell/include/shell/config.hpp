#pragma once
// The fixed configuration an application is built from; compiled into the program.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace shell {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// What a window says in place of its page when the page cannot be shown (its web process keeps
// ending), and the button that tries again.
struct PageFailedTexts {
  std::string message;
  std::string retry;
};

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // a path of the embedded page, or an absolute http(s) URL
  std::string title;
  Size size;
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool center = true;
  bool visible = true;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;
  PageFailedTexts page_failed;
};

// One file compiled in by the build (the page, an icon, a scenario), stored Brotli-compressed.
struct EmbeddedAsset {
  const char* path;                 // from the root of its folder, e.g. "/index.html"
  const std::uint8_t* compressed;
  std::size_t compressed_size;
  std::size_t size;                 // size once decompressed
};

// The commands that the page of one window may call.
struct Capability {
  std::string window;
  std::set<std::string> commands;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, straight alpha
};

// The picture whose width is nearest `width`, the larger one of two as near; null for none.
inline const Image* nearest_image(const std::vector<Image>& images, int width) {
  const Image* best = nullptr;
  for (const auto& image : images) {
    const int distance = image.width > width ? image.width - width : width - image.width;
    const int best_distance = best == nullptr ? 0 : (best->width > width ? best->width - width : width - best->width);
    if (best == nullptr || distance < best_distance || (distance == best_distance && image.width > best->width)) {
      best = &image;
    }
  }
  return best;
}

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  // Starts every line the shell logs, naming the application (e.g. "[name] ").
  std::string log_prefix;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  // The names the page meets: its origin <page_scheme>://localhost, the command channel's
  // global window.<page_object>, and the message handler the channel posts to.
  std::string page_scheme;
  std::string page_object;
  std::string page_message_handler;
  std::span<const EmbeddedAsset> assets;
  // When set, windows load the page from this development server instead of the embedded files.
  std::optional<std::string> dev_url;
  std::vector<Capability> capabilities;
  std::optional<Image> default_window_icon;
};

}  // namespace shell
