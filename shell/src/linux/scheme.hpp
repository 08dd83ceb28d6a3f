#pragma once
#include <webkit2/webkit2.h>

namespace shell::gtk {

class GtkPlatform;

inline constexpr const char* kScheme = "ostrel";

// Serves the embedded page on ostrel://localhost, registered as secure and CORS-enabled.
void register_page_scheme(WebKitWebContext* context, GtkPlatform* platform);

}  // namespace shell::gtk
