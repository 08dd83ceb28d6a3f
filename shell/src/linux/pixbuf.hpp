#pragma once
// The program's pictures (RGBA bytes, row after row) as GDK pixbufs: the window's icon and the
// legacy tray icon.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "shell/config.hpp"

namespace shell::os {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// A size, and exactly as many bytes as its pixels take.
bool valid_image(const Image& image);

// Null for an image that is not valid.
PixbufPtr pixbuf_of(const Image& image);

}  // namespace shell::os
