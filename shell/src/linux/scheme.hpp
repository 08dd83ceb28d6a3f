#pragma once
#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace shell::gtk {

inline constexpr const char* kScheme = "ostrel";

// Serves the embedded page on ostrel://localhost, registered as secure and CORS-enabled.
// `assets` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const AssetServer* assets);

}  // namespace shell::gtk
