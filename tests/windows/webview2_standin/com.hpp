#pragma once
// The stand-in's COM objects: counted in the ledger, strict about threads, and kept in memory
// after their last release so that a release too many is caught instead of crashing.

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>

#include "WebView2.h"
#include "windows/webview2/com.hpp"
#include "ledger.hpp"
#include "ui_thread.hpp"

namespace standin {

// An owned reference: the program's own holder.
template <class T>
using Ref = shell::os::wv::Com<T>;

class Counted {
 public:
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  const char* name() const { return name_; }

 protected:
  explicit Counted(const char* name) : name_(name) { object_born(this, name); }
  virtual ~Counted() = default;
  // Drops what the object holds once nobody holds the object.
  virtual void dispose() {}

  ULONG add_ref() {
    if (dead_) {
      violation(std::string("a reference was added to a released ") + name_, E_UNEXPECTED);
      return 0;
    }
    return static_cast<ULONG>(++refs_);
  }
  ULONG release() {
    if (dead_) {
      violation(std::string("a ") + name_ + " was released once too often", E_UNEXPECTED);
      return 0;
    }
    const long left = --refs_;
    if (left == 0) {
      dead_ = true;
      object_freed(this);
      dispose();
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
  }
  HRESULT query(REFIID riid, void** out, void* self, std::initializer_list<IID> iids) {
    if (out == nullptr) return E_POINTER;
    for (const auto& iid : iids) {
      if (IsEqualIID(riid, iid)) {
        *out = self;
        add_ref();
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  const char* name_;
  std::atomic<long> refs_{1};
  std::atomic<bool> dead_{false};
};

// Every method but the three of IUnknown belongs to the user-interface thread.
inline HRESULT wrong_thread(const char* object, const char* method) {
  return violation(std::string(object) + "::" + method + " was called off the user-interface thread",
                   RPC_E_WRONG_THREAD);
}

// A view's and a controller's methods: the thread, and whether Close came before.
inline HRESULT check_usable(const char* object, bool closed, const char* method) {
  if (!ui::on_ui_thread()) return wrong_thread(object, method);
  if (closed) {
    return violation(std::string(object) + "::" + method + " was called after Close",
                     HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  }
  return S_OK;
}

}  // namespace standin

#define STANDIN_USABLE()                                                           \
  do {                                                                             \
    if (HRESULT hr = ::standin::check_usable(this->name(), closed_, __func__); FAILED(hr)) return hr; \
  } while (0)

#define STANDIN_UNKNOWN(Primary, ...)                                                \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {       \
    return query(riid, out, static_cast<Primary*>(this), {IID_IUnknown, __VA_ARGS__}); \
  }                                                                                  \
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }                    \
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

#define STANDIN_UI_ONLY()                                                 \
  do {                                                                    \
    if (!::standin::ui::on_ui_thread()) return ::standin::wrong_thread(this->name(), __func__); \
  } while (0)

#define STANDIN_NOT_MODELLED(signature) \
  HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }
