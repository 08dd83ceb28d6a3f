#pragma once
// The loaded WebView2 loader and the one environment (browser process, user data folder) all
// views of the program share.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "windows/webview2/com.hpp"
#include "windows/page_view.hpp"

namespace shell::os::wv {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

class Engine final : public WebViewEngine, public std::enable_shared_from_this<Engine> {
 public:
  Engine(WinPlatform& platform, HMODULE loader, CreateEnvironmentFn create, std::filesystem::path user_data);
  ~Engine() override;

  std::unique_ptr<PageView> create_view(HWND area, const std::string& label, const std::string& url) override;

  using EnvironmentReady = std::function<void(ICoreWebView2Environment*)>;
  // Runs `ready` on the user-interface thread with the environment, made on first use. A
  // failure to make it ends the program.
  void with_environment(EnvironmentReady ready);
  // The browser process is gone: the next view gets a new environment.
  void drop_environment() { environment_.reset(); }
  // Ends the program as a failed build would, with `reason` and the code.
  void fail(const char* reason, HRESULT code);

  WinPlatform& platform() { return platform_; }
  const AssetServer& assets() const { return assets_; }
  const std::string& page_base() const { return base_; }

 private:
  WinPlatform& platform_;
  HMODULE loader_;
  CreateEnvironmentFn create_;
  std::filesystem::path user_data_;
  AssetServer assets_;
  std::string base_;
  Com<ICoreWebView2Environment> environment_;
  bool creating_ = false;
  std::vector<EnvironmentReady> waiting_;
};

}  // namespace shell::os::wv
