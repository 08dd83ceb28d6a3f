#pragma once
// Just enough COM for the web view: an owning interface pointer, event handlers made from
// lambdas, and strings the web view hands over or takes in task memory.

#include <windows.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <string>
#include <utility>

#include "WebView2.h"

namespace shell::os::wv {

// Owns one reference.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Com() { reset(); }

  // Takes over a reference the caller already owns.
  static Com adopt(T* p) {
    Com c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static Com share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference over to an out-parameter.
  T* detach() { return std::exchange(p_, nullptr); }
  // For out-parameters: releases what was held.
  T** put() {
    reset();
    return &p_;
  }
  // The same object behind another of its interfaces, or empty.
  template <class U>
  Com<U> as(REFIID iid) const {
    Com<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// The reference count of this folder's COM objects; the last Release deletes the object.
template <class Self>
class RefCounted {
 public:
  ULONG add_ref() { return ++refs_; }
  ULONG release() {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// An event or completion handler whose Invoke calls `fn`. Made with one reference, which
// the caller hands to the web view (or adopts).
template <class Interface, class... Args>
class Handler final : public Interface, public RefCounted<Handler<Interface, Args...>> {
 public:
  using Fn = std::function<HRESULT(Args...)>;

  static Com<Interface> make(REFIID iid, Fn fn) { return Com<Interface>::adopt(new Handler(iid, std::move(fn))); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->add_ref();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->release(); }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  Handler(REFIID iid, Fn fn) : iid_(iid), fn_(std::move(fn)) {}
  ~Handler() override = default;
  friend class RefCounted<Handler>;

  IID iid_;
  Fn fn_;
};

// The IID of each handler interface the glue implements, in one table.
template <class Interface>
const IID& iid_of();
#define OSTREL_WV_HANDLER_IID(Interface) \
  template <>                              \
  inline const IID& iid_of<Interface>() {  \
    return IID_##Interface;                \
  }
OSTREL_WV_HANDLER_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2WebResourceRequestedEventHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2WebMessageReceivedEventHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2NavigationStartingEventHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2NavigationCompletedEventHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2NewWindowRequestedEventHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2PermissionRequestedEventHandler)
OSTREL_WV_HANDLER_IID(ICoreWebView2ProcessFailedEventHandler)
#undef OSTREL_WV_HANDLER_IID

template <class Interface, class... Args>
Com<Interface> make_handler(HRESULT (STDMETHODCALLTYPE Interface::*)(Args...),
                            std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
  return Handler<Interface, Args...>::make(iid_of<Interface>(), std::move(fn));
}

// A handler of `Interface` whose Invoke calls `fn`, its arguments read from Interface::Invoke.
template <class Interface, class Fn>
Com<Interface> handler(Fn fn) {
  return make_handler<Interface>(&Interface::Invoke, std::move(fn));
}

// A string the web view allocated with CoTaskMemAlloc, as UTF-16; freed here.
inline std::wstring take(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

// A copy in task memory, for out-parameters the caller frees with CoTaskMemFree.
inline LPWSTR co_copy(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (out) memcpy(out, text.c_str(), bytes);
  return out;
}

}  // namespace shell::os::wv
