/*
 * Implements the COM objects the web view reads its environment options from: an options object
 * holding one custom scheme registration. make_options makes the registration, marks it secure and
 * with an authority, and wraps it in Options, which keeps its own reference. Every getter hands
 * out fresh task-memory copies that the caller frees, and every setter stores its own copy, so no
 * pointer given in or out is kept. Reference counting comes from RefCounted: each object starts
 * with one reference and deletes itself at its last Release.
 */
#include "windows/webview2/options.hpp"

#include <utility>

namespace shell::os::wv {

namespace {

// Out-parameter strings must be fresh task memory; a failed copy is the caller's error.
HRESULT give(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_copy(text);
  // On allocation failure *out is left null, so the caller has nothing to free.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// One scheme name, the origins allowed to use it, and two flags that stay FALSE until set.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration,
                                 public RefCounted<SchemeRegistration> {
 public:
  SchemeRegistration(std::wstring scheme, std::vector<std::wstring> origins)
      : scheme_(std::move(scheme)), origins_(std::move(origins)) {}

  // Answers IUnknown and its own interface only. Each successful query adds a reference, as COM
  // requires of QueryInterface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      add_ref();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return give(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return flag(secure_, value); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    secure_ = value;
    return S_OK;
  }
  // The array and each string in it are fresh task memory for the caller to free. With no origins,
  // the caller gets count 0, a null array and no allocation.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < origins_.size(); ++i) {
      list[i] = co_copy(origins_[i]);
      // On a partial failure the strings copied so far are freed along with the array, so the
      // caller gets nothing and nothing leaks.
      if (list[i] == nullptr) {
        for (size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  // The strings are copied into owned wstrings, so the caller's array need not outlive the call. A
  // count of 0 empties the list.
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count > 0 && origins == nullptr) return E_INVALIDARG;
    origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return flag(authority_, value); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    authority_ = value;
    return S_OK;
  }

 private:
  ~SchemeRegistration() override = default;
  friend class RefCounted<SchemeRegistration>;
  static HRESULT flag(BOOL v, BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = v;
    return S_OK;
  }

  std::wstring scheme_;
  std::vector<std::wstring> origins_;
  BOOL secure_ = FALSE;
  BOOL authority_ = FALSE;
};

// Implements both the base options interface and the fourth one, which carries the scheme
// registrations.
class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions4,
                      public RefCounted<Options> {
 public:
  explicit Options(Com<ICoreWebView2CustomSchemeRegistration> scheme) { schemes_.push_back(std::move(scheme)); }

  // The static_casts pick the right base subobject, since each interface has its own vtable.
  // IUnknown maps to the first base.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    add_ref();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  // Single sign-on is always reported off, and put_AllowSingleSignOnUsingOSPrimaryAccount accepts
  // but ignores any value.
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  // Each entry gets its own AddRef, so the caller must release every entry and then free the
  // array.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** list) override {
    if (count == nullptr || list == nullptr) return E_POINTER;
    auto* out = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (out == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < schemes_.size(); ++i) {
      out[i] = schemes_[i].get();
      out[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *list = out;
    return S_OK;
  }
  // share adds a reference per entry because the caller keeps its own. Replacing the list releases
  // the old entries through their Com destructors.
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                         ICoreWebView2CustomSchemeRegistration** list) override {
    if (count > 0 && list == nullptr) return E_INVALIDARG;
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) schemes_.push_back(Com<ICoreWebView2CustomSchemeRegistration>::share(list[i]));
    return S_OK;
  }

 private:
  ~Options() override = default;
  friend class RefCounted<Options>;

  std::wstring arguments_;
  std::wstring language_;
  // The runtime must be at least as new as the SDK this build was made with.
  std::wstring target_version_ = OSTREL_WEBVIEW2_TARGET_VERSION;
  std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

Com<ICoreWebView2EnvironmentOptions> make_options(const std::wstring& scheme, std::vector<std::wstring> origins) {
  // adopt takes over the one reference that new starts with.
  auto registration = Com<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration(scheme, std::move(origins)));
  // These two calls set the flags before the options can be read, so the runtime sees the scheme
  // as secure and with an authority.
  registration->put_TreatAsSecure(TRUE);
  registration->put_HasAuthorityComponent(TRUE);
  // Options gets a copy of the Com, which adds a reference, so the registration lives on after the
  // local one is released at return. The cast selects the first base's interface pointer for the
  // returned Com.
  return Com<ICoreWebView2EnvironmentOptions>::adopt(static_cast<ICoreWebView2EnvironmentOptions*>(new Options(registration)));
}

}  // namespace shell::os::wv
