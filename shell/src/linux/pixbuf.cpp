/*
 * Checks the program's RGBA images and turns them into GDK pixbufs, refusing any whose byte count
 * differs from its size.
 */
#include "linux/pixbuf.hpp"

namespace shell::os {

bool valid_image(const Image& image) {
  // Both sizes are widened before multiplying; a 2×3 image needs exactly 24 bytes.
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

PixbufPtr pixbuf_of(const Image& image) {
  if (!valid_image(image)) return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  PixbufPtr pixbuf(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
  g_bytes_unref(bytes);  // the pixbuf holds its own reference
  return pixbuf;
}

}  // namespace shell::os
