#pragma once
// Owners of GLib's reference-counted values, so that every way out of a function frees them,
// and the one way a GError becomes an Error.

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::os {

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// "<what>: <GLib's message>"; takes the error (which may be null) and frees it.
inline Error glib_error(std::string_view what, GError* error) {
  const ErrorPtr owned(error);
  std::string text(what);
  text += ": ";
  text += owned ? owned->message : "unknown error";
  return make_error(std::move(text));
}

}  // namespace shell::os
