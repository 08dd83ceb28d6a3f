// The loader's entry points, and the end report when the process ends.

#include <objbase.h>

#include <thread>

#include "environment.hpp"
#include "text.hpp"

namespace standin {

namespace {

// "Chrome/156.0.8078.149" -> "156.0.8078.149".
std::string version_number(const Json& version) {
  // A missing Browser field gives "", and a value without a slash comes back whole.
  const std::string browser = version.value("Browser", "");
  const auto slash = browser.find('/');
  return slash == std::string::npos ? browser : browser.substr(slash + 1);
}

// Reads the custom schemes through ICoreWebView2EnvironmentOptions4. Null options, or options
// without that interface, give an empty list. Every returned string and array is freed with
// CoTaskMemFree after narrowing, and each registration is released.
std::vector<CustomScheme> schemes_of(ICoreWebView2EnvironmentOptions* options) {
  std::vector<CustomScheme> out;
  if (options == nullptr) return out;
  ICoreWebView2EnvironmentOptions4* four = nullptr;
  if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(&four)))) return out;
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  if (SUCCEEDED(four->GetCustomSchemeRegistrations(&count, &list)) && list != nullptr) {
    for (UINT32 i = 0; i < count; ++i) {
      CustomScheme scheme;
      LPWSTR name = nullptr;
      if (SUCCEEDED(list[i]->get_SchemeName(&name))) scheme.name = text::narrow(name);
      // CoTaskMemFree accepts null, so a failed get_SchemeName needs no separate branch.
      CoTaskMemFree(name);
      BOOL flag = FALSE;
      if (SUCCEEDED(list[i]->get_TreatAsSecure(&flag))) scheme.secure = flag != FALSE;
      if (SUCCEEDED(list[i]->get_HasAuthorityComponent(&flag))) scheme.authority = flag != FALSE;
      UINT32 origins = 0;
      LPWSTR* allowed = nullptr;
      if (SUCCEEDED(list[i]->GetAllowedOrigins(&origins, &allowed)) && allowed != nullptr) {
        for (UINT32 j = 0; j < origins; ++j) {
          scheme.allowed_origins.push_back(text::narrow(allowed[j]));
          CoTaskMemFree(allowed[j]);
        }
        CoTaskMemFree(allowed);
      }
      list[i]->Release();
      // A scheme without an authority is reported as unmodelled but still kept in the list.
      if (!scheme.authority) {
        report({{"kind", "unmodelled"}, {"what", "a custom scheme without an authority: " + scheme.name}});
      }
      out.push_back(std::move(scheme));
    }
    CoTaskMemFree(list);
  }
  four->Release();
  return out;
}

}  // namespace

}  // namespace standin

using namespace standin;

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  // Rejects a null out pointer first; clearing *version next leaves it null on every later
  // failure.
  if (version == nullptr) return E_POINTER;
  *version = nullptr;
  auto endpoint = devtools_endpoint();
  // Without a devtools endpoint, no browser is asked, and the call fails like one with no runtime.
  auto answer = endpoint ? browser_version(*endpoint) : std::nullopt;
  // As WebView2 says when no runtime is installed.
  if (!answer) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return text::give(version_number(*answer), version);
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data_folder,
                                                 ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // An apartment query that fails for a reason other than CO_E_NOTINITIALIZED is let through. Only
  // a known multithreaded apartment is refused with RPC_E_CHANGED_MODE.
  const HRESULT apartment = CoGetApartmentType(&type, &qualifier);
  if (apartment == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
  if (SUCCEEDED(apartment) && type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
  // The first environment binds the user-interface thread; a later call from a different thread is
  // a reported violation.
  if (!ui::bind_current_thread()) {
    return violation("an environment was made on a second user-interface thread", RPC_E_WRONG_THREAD);
  }
  auto endpoint = devtools_endpoint();
  if (!endpoint) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  report({{"kind", "environment"}, {"userDataFolder", text::narrow(user_data_folder)}});
  // Schemes are read here, on the caller's thread, while the options object is still the caller's
  // to use.
  Addresses addresses(schemes_of(options));
  // Keeps the handler alive across the worker thread. Each of the two completion paths below
  // releases it exactly once, after Invoke.
  handler->AddRef();
  // Connecting may take a moment: not on the user-interface thread.
  std::thread([endpoint = *endpoint, addresses = std::move(addresses), handler]() mutable {
    std::string error;
    auto tools = DevTools::connect(endpoint, error);
    auto version = tools ? browser_version(endpoint) : std::nullopt;
    // Posting back means the handler is always invoked on the user-interface thread, never on the
    // worker.
    ui::post([tools, error, version, addresses = std::move(addresses), handler]() mutable {
      if (!tools) {
        text::log("webview2 stand-in: " + error);
        handler->Invoke(E_FAIL, nullptr);
        handler->Release();
        return;
      }
      auto* environment = new Environment(tools, std::move(addresses), version ? version_number(*version) : "");
      environment->start([environment, handler](bool ok) {
        // On failure the handler gets E_FAIL with a null environment. The Release afterwards drops
        // this function's reference to it in both cases.
        handler->Invoke(ok ? S_OK : E_FAIL, ok ? environment : nullptr);
        handler->Release();
        environment->Release();
      });
    });
  }).detach();
  // Success only means the attempt started; the real result reaches the handler later.
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // report_end keeps its own once-only guard, so a repeated detach writes nothing more.
  if (reason == DLL_PROCESS_DETACH) report_end();
  return TRUE;
}
