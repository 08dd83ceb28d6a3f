#pragma once
#include <webkit2/webkit2.h>

namespace shell::gtk {

class GtkPlatform;

// Serves the embedded page on <scheme>://localhost, registered as secure and CORS-enabled.
void register_page_scheme(WebKitWebContext* context, GtkPlatform* platform);

}  // namespace shell::gtk
