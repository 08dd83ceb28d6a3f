#pragma once
// The web view inside a window and the engine that makes it. The rest of the Windows platform
// sees only this; webview2/ implements it, or no_webview/ in a build without the web view's SDK.

#include <windows.h>

#include <memory>
#include <string>

#include "shell/result.hpp"

namespace shell::os {

class WinPlatform;

class PageView {
 public:
  virtual ~PageView() = default;
  // Runs a script in the page; dropped while the view is being made or made again.
  virtual void eval(const std::string& script) = 0;
  // Follows the size of the area the view lives in.
  virtual void fit() = 0;
  // A hidden or minimized window's view draws nothing.
  virtual void set_visible(bool visible) = 0;
  // The window moved: pop-ups of the view (menus, pickers) follow it.
  virtual void parent_moved() = 0;
  virtual void focus() = 0;
};

class WebViewEngine {
 public:
  virtual ~WebViewEngine() = default;
  // Starts making the view of the window `label` inside `area`; it opens `url` when ready.
  virtual std::unique_ptr<PageView> create_view(HWND area, const std::string& label, const std::string& url) = 0;
};

// Loads the web view's loader from the program's folder and checks that the web view runtime
// is installed. The error tells the user, in Spanish, what to do about it.
Result<std::shared_ptr<WebViewEngine>> open_web_view(WinPlatform& platform);

// The update's self-check: the loader beside the program loads and has the entry points the
// program calls. The runtime is the computer's, not the release's: it is not asked for.
Result<void> check_web_view_loader(WinPlatform& platform);

}  // namespace shell::os
