/*
 * Declares the settings object: a private get/put pair backs the fourteen generated flag
 * accessors, and all of them are keyed by name into flags_.
 */
#pragma once
// The view's settings: kept and reported; script and web messages are honoured.

#include <map>
#include <string>

#include "com.hpp"

namespace standin {

class Settings final : public ICoreWebView2Settings6, public Counted {
 public:
  Settings();
  STANDIN_UNKNOWN(ICoreWebView2Settings6, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                  IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5,
                  IID_ICoreWebView2Settings6)

  bool flag(const std::string& name) const { return flags_.at(name); }

// Stringizes Name so the map key matches the method name: STANDIN_FLAG(IsScriptEnabled) makes
// get_IsScriptEnabled call get("IsScriptEnabled", value).
#define STANDIN_FLAG(Name)                                                      \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return get(#Name, value); } \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return put(#Name, value); }
  STANDIN_FLAG(IsScriptEnabled)
  STANDIN_FLAG(IsWebMessageEnabled)
  STANDIN_FLAG(AreDefaultScriptDialogsEnabled)
  STANDIN_FLAG(IsStatusBarEnabled)
  STANDIN_FLAG(AreDevToolsEnabled)
  STANDIN_FLAG(AreDefaultContextMenusEnabled)
  STANDIN_FLAG(AreHostObjectsAllowed)
  STANDIN_FLAG(IsZoomControlEnabled)
  STANDIN_FLAG(IsBuiltInErrorPageEnabled)
  STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled)
  STANDIN_FLAG(IsPasswordAutosaveEnabled)
  STANDIN_FLAG(IsGeneralAutofillEnabled)
  STANDIN_FLAG(IsPinchZoomEnabled)
  STANDIN_FLAG(IsSwipeNavigationEnabled)
#undef STANDIN_FLAG
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

 private:
  HRESULT get(const char* name, BOOL* value);
  HRESULT put(const char* name, BOOL value);
  // Holds one entry per flag from construction on; flag() throws std::out_of_range for any name
  // not among them.
  std::map<std::string, bool> flags_;
  // Empty until put_UserAgent stores a value.
  std::string user_agent_;
};

}  // namespace standin
