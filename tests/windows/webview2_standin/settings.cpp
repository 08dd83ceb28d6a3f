/*
 * Keeps each boolean setting in a map keyed by the setting's name, seeds it with defaults, and
 * reports every change; the user agent is stored and reported as unmodelled.
 */
#include "settings.hpp"

#include "text.hpp"

namespace standin {

Settings::Settings() : Counted("ICoreWebView2Settings") {
  // WebView2's defaults.
  for (const char* on : {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled", "IsStatusBarEnabled",
                         "AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "AreHostObjectsAllowed",
                         "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled", "AreBrowserAcceleratorKeysEnabled",
                         "IsGeneralAutofillEnabled", "IsPinchZoomEnabled", "IsSwipeNavigationEnabled"}) {
    flags_[on] = true;
  }
  flags_["IsPasswordAutosaveEnabled"] = false;
}

// The thread check runs before the pointer check and passes the setting's name to wrong_thread.
// at() cannot throw here, because every generated accessor uses one of the names the constructor
// seeds.
HRESULT Settings::get(const char* name, BOOL* value) {
  if (!ui::on_ui_thread()) return wrong_thread(this->name(), name);
  if (value == nullptr) return E_POINTER;
  *value = flags_.at(name) ? TRUE : FALSE;
  return S_OK;
}

HRESULT Settings::put(const char* name, BOOL value) {
  if (!ui::on_ui_thread()) return wrong_thread(this->name(), name);
  // Any nonzero BOOL counts as on, so put with 2 stores true.
  flags_[name] = value != FALSE;
  report({{"kind", "setting"}, {"name", name}, {"value", value != FALSE}});
  return S_OK;
}

HRESULT Settings::get_UserAgent(LPWSTR* value) {
  STANDIN_UI_ONLY();
  return text::give(user_agent_, value);
}

HRESULT Settings::put_UserAgent(LPCWSTR value) {
  STANDIN_UI_ONLY();
  // The value is kept, and get_UserAgent reads it back.
  user_agent_ = text::narrow(value);
  report({{"kind", "unmodelled"}, {"what", "put_UserAgent"}});
  return S_OK;
}

}  // namespace standin
