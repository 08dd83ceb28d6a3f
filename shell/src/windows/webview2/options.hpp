#pragma once
// What the web view is told before its environment starts: the runtime version this build
// was made against, and the page's scheme (with an authority, treated as secure).

#include <string>
#include <vector>

#include "windows/webview2/com.hpp"

namespace shell::os::wv {

// `origins` may make requests to the scheme: the page's own origin.
Com<ICoreWebView2EnvironmentOptions> make_options(const std::wstring& scheme, std::vector<std::wstring> origins);

}  // namespace shell::os::wv
