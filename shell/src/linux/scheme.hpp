#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "shell/assets.hpp"

namespace shell::os {

// Serves the embedded page on <scheme>://localhost, registered as secure and CORS-enabled.
// `assets` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const AssetServer* assets, const std::string& scheme);

}  // namespace shell::os
