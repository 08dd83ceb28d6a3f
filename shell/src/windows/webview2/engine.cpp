/*
 * Loads the WebView2 loader library from the program's resource folder, checks that a browser
 * runtime is installed, and builds the shared Engine, which makes the environment lazily.
 * check_web_view_loader only proves that the loader loads and exports both functions, then unloads
 * it, while open_web_view hands the module handle to the Engine. with_environment queues callbacks
 * until the asynchronous creation completes and then runs them in order; later callers get the
 * stored environment at once. Any failure to make the environment ends the program through fail.
 */
#include "windows/webview2/engine.hpp"

#include <cstdio>

#include "page_policy.hpp"
#include "windows/webview2/options.hpp"
#include "windows/webview2/texts.hpp"
#include "windows/webview2/view.hpp"
#include "windows/text.hpp"
#include "windows/win_platform.hpp"

namespace shell::os {

namespace {

using VersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Prints the code as eight uppercase hex digits, so 0x80070002 gives "reason (código 0x80070002)".
// Sixteen bytes hold "0x", eight digits and the terminator.
std::string with_code(const char* reason, HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return std::string(reason) + " (código " + hex + ")";
}

// The module and its two exports. Whoever keeps it must free the module.
struct Loader {
  HMODULE module;
  wv::CreateEnvironmentFn create;
  VersionFn version;
};

// Only the copy beside the program: never one found on the search path.
Result<Loader> load_loader(WinPlatform& platform) {
  auto folder = platform.resource_dir();
  if (!folder) return folder.error();
  const auto path = folder.value() / L"WebView2Loader.dll";
  // These flags search only the DLL's own folder and System32 for its imports, never the current
  // directory or PATH.
  HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader == nullptr) {
    const DWORD code = GetLastError();
    // A missing file gets its own message. Any other load error is reported with its Win32 code
    // turned into an HRESULT.
    if (code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return Error{wv::texts::kLoaderMissing};
    }
    return Error{with_code(wv::texts::kLoaderBroken, HRESULT_FROM_WIN32(code))};
  }
  // GetProcAddress returns FARPROC, so the result is cast through void* to the typed pointer.
  auto create = reinterpret_cast<wv::CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version = reinterpret_cast<VersionFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  // Both exports are required. The module is freed first, so a loader that lacks one does not stay
  // loaded.
  if (create == nullptr || version == nullptr) {
    FreeLibrary(loader);
    return Error{wv::texts::kLoaderBroken};
  }
  return Loader{loader, create, version};
}

}  // namespace

// Loads and unloads, so it can be called any number of times without keeping the library.
Result<void> check_web_view_loader(WinPlatform& platform) {
  auto loader = load_loader(platform);
  if (!loader) return loader.error();
  FreeLibrary(loader.value().module);
  return {};
}

Result<std::shared_ptr<WebViewEngine>> open_web_view(WinPlatform& platform) {
  auto loaded = load_loader(platform);
  if (!loaded) return loaded.error();
  HMODULE loader = loaded.value().module;
  auto create = loaded.value().create;
  auto version = loaded.value().version;
  LPWSTR found = nullptr;
  // A null folder asks for the installed runtime. take frees the string on both paths, and an
  // empty version counts as no runtime.
  const HRESULT hr = version(nullptr, &found);
  if (FAILED(hr) || wv::take(found).empty()) {
    FreeLibrary(loader);
    return Error{wv::texts::kRuntimeMissing};
  }
  // Until the Engine exists, each early return must free the loader itself.
  auto cache = platform.cache_dir();
  if (!cache) {
    FreeLibrary(loader);
    return Error{std::string(wv::texts::kNoUserDataFolder) + ": " + cache.error().message};
  }
  // The web view needs a single-threaded apartment on the user-interface thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The Engine takes over the module handle. make_shared is needed because with_environment and
  // create_view call shared_from_this.
  return std::shared_ptr<WebViewEngine>(std::make_shared<wv::Engine>(platform, loader, create, cache.value() / L"webview"));
}

namespace wv {

Engine::Engine(WinPlatform& platform, HMODULE loader, CreateEnvironmentFn create, std::filesystem::path user_data)
    : platform_(platform),
      loader_(loader),
      create_(create),
      user_data_(std::move(user_data)),
      assets_(platform.config().assets, platform.config().content_security_policy),
      base_(shell::page_base(platform.config())) {}

Engine::~Engine() {
  environment_.reset();
  // The loader stays loaded: the runtime may still call into it while the process ends.
}

// Each view holds a shared pointer to the engine, so the engine outlives its views.
std::unique_ptr<PageView> Engine::create_view(HWND area, const std::string& label, const std::string& url) {
  return std::make_unique<View>(shared_from_this(), area, label, url);
}

void Engine::fail(const char* reason, HRESULT code) { platform_.end_as_failed_build(with_code(reason, code)); }

void Engine::with_environment(EnvironmentReady ready) {
  if (environment_) {
    ready(environment_.get());
    return;
  }
  waiting_.push_back(std::move(ready));
  // While creation is running, later callers only join the queue, so creation is never started
  // twice.
  if (creating_) return;
  creating_ = true;
  std::error_code ignored;
  // The error is ignored here; an unusable folder surfaces through the creation result.
  std::filesystem::create_directories(user_data_, ignored);
  const auto& config = platform_.config();
  auto options = make_options(widen(config.page_scheme), {widen(page_origin(config))});
  // The handler holds only a weak pointer, so a completion that arrives after the Engine is gone
  // does nothing.
  std::weak_ptr<Engine> weak = shared_from_this();
  auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>([weak](HRESULT result, ICoreWebView2Environment* environment) {
                                                         auto self = weak.lock();
                                                         if (!self) return S_OK;
                                                         self->creating_ = false;
                                                         // On failure the queued callbacks never run, because
                                                         // fail ends the program.
                                                         if (FAILED(result) || environment == nullptr) {
                                                           self->fail(texts::kEnvironmentFailed, result);
                                                           return S_OK;
                                                         }
                                                         // The environment argument is borrowed, so share
                                                         // adds the reference the Engine keeps.
                                                         self->environment_ = Com<ICoreWebView2Environment>::share(environment);
                                                         // Moving the queue out first keeps the loop's list
                                                         // unchanged even if a callback drops the environment
                                                         // and queues again. clear then leaves the moved-from
                                                         // member in a known empty state.
                                                         auto waiting = std::move(self->waiting_);
                                                         self->waiting_.clear();
                                                         for (auto& w : waiting) w(environment);
                                                         return S_OK;
                                                       });
  // Passing null for the browser folder lets the loader use the installed runtime.
  const HRESULT hr = create_(nullptr, user_data_.c_str(), options.get(), done.get());
  // An error returned at once clears creating_ before ending the program.
  if (FAILED(hr)) {
    creating_ = false;
    fail(texts::kEnvironmentFailed, hr);
  }
}

}  // namespace wv

}  // namespace shell::os
