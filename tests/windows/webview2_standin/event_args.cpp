/*
 * Implements the argument objects passed to the view's event handlers, and the deferrals they hand
 * out. Each argument object and its deferrals share a Completion. A put is accepted only while
 * completion.open(), that is, during the handler or under a deferral. Complete, or a release
 * without it, tells the Completion through deferral_done. Getters only check the thread; puts and
 * GetDeferral also check that the event is still open.
 */
#include "event_args.hpp"

#include "text.hpp"

namespace standin {

namespace {

// Writes a value out; E_POINTER for a null out, as the WebView2 getters do.
template <class T>
HRESULT give_value(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

HRESULT Deferral::Complete() {
  STANDIN_UI_ONLY();
  // A second Complete is reported, and deferral_done is not called again.
  if (completed_) return violation("a deferral was completed twice", HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  completed_ = true;
  completion_->deferral_done();
  return S_OK;
}

// Runs when the last reference goes.
void Deferral::dispose() {
  if (completed_) return;
  // The browser would wait for ever: report it, and let the event go on.
  violation("a deferral was released without Complete", E_UNEXPECTED);
  completed_ = true;
  auto completion = completion_;
  // The Completion is copied into the task, so it stays alive until deferral_done runs there,
  // later on the user-interface thread and not inside the Release call.
  ui::post([completion] { completion->deferral_done(); });
}

// Thread first, then whether the event is still open; either failure is reported through
// violation.
HRESULT check_put(const Counted& args, const Completion& completion, const char* method) {
  if (!ui::on_ui_thread()) return wrong_thread(args.name(), method);
  if (!completion.open()) {
    return violation(std::string(args.name()) + "::" + method +
                         " came after the event was over (set it in the handler or under a deferral)",
                     HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  }
  return S_OK;
}

HRESULT take_deferral(const std::shared_ptr<Completion>& completion, ICoreWebView2Deferral** out) {
  if (!ui::on_ui_thread()) return wrong_thread("event args", "GetDeferral");
  // A null out returns E_POINTER before the open check, so nothing is reported.
  if (out == nullptr) return E_POINTER;
  if (!completion->open()) {
    *out = nullptr;
    return violation("a deferral was asked for after the event was over", HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  }
  *out = new Deferral(completion);
  return S_OK;
}

// ---- NavigationStarting ----

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) {
  STANDIN_UI_ONLY();
  return text::give(uri_, uri);
}
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
  STANDIN_UI_ONLY();
  return give_value<BOOL>(user_, value);
}
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) {
  STANDIN_UI_ONLY();
  return give_value<BOOL>(redirected_, value);
}
HRESULT NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) {
  // Not modelled; the out pointer is cleared so the caller holds no stale value.
  if (headers) *headers = nullptr;
  return E_NOTIMPL;
}
HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
  STANDIN_UI_ONLY();
  return give_value<BOOL>(cancel_, cancel);
}
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
  // Uses check_put, not STANDIN_UI_ONLY, so a put after the event is over is reported.
  if (HRESULT hr = check_put(*this, *completion_, __func__); FAILED(hr)) return hr;
  // Normalised to a bool: any nonzero value cancels.
  cancel_ = cancel != FALSE;
  return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
  STANDIN_UI_ONLY();
  return give_value(id_, id);
}

// ---- NavigationCompleted ----

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) {
  STANDIN_UI_ONLY();
  return give_value<BOOL>(success_, value);
}
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) {
  STANDIN_UI_ONLY();
  return give_value(status_, value);
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* value) {
  STANDIN_UI_ONLY();
  return give_value(id_, value);
}

// ---- NewWindowRequested ----

HRESULT NewWindowRequestedArgs::get_Uri(LPWSTR* uri) {
  STANDIN_UI_ONLY();
  return text::give(uri_, uri);
}
HRESULT NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* window) {
  if (HRESULT hr = check_put(*this, *completion_, __func__); FAILED(hr)) return hr;
  // Another view as the target is not modelled: it counts as handled, and is reported.
  new_window_given_ = window != nullptr;
  report({{"kind", "unmodelled"}, {"what", "NewWindow given to NewWindowRequested"}});
  return S_OK;
}
HRESULT NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** window) {
  STANDIN_UI_ONLY();
  if (window == nullptr) return E_POINTER;
  *window = nullptr;
  return S_OK;
}
HRESULT NewWindowRequestedArgs::put_Handled(BOOL handled) {
  if (HRESULT hr = check_put(*this, *completion_, __func__); FAILED(hr)) return hr;
  handled_ = handled != FALSE;
  return S_OK;
}
HRESULT NewWindowRequestedArgs::get_Handled(BOOL* handled) {
  STANDIN_UI_ONLY();
  return give_value<BOOL>(handled_, handled);
}
HRESULT NewWindowRequestedArgs::get_IsUserInitiated(BOOL* value) {
  STANDIN_UI_ONLY();
  return give_value<BOOL>(user_, value);
}
HRESULT NewWindowRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  return take_deferral(completion_, deferral);
}
HRESULT NewWindowRequestedArgs::get_WindowFeatures(ICoreWebView2WindowFeatures** features) {
  if (features) *features = nullptr;
  return E_NOTIMPL;
}

// ---- PermissionRequested ----

HRESULT PermissionRequestedArgs::get_Uri(LPWSTR* uri) {
  STANDIN_UI_ONLY();
  return text::give(uri_, uri);
}
HRESULT PermissionRequestedArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) {
  STANDIN_UI_ONLY();
  return give_value(kind_, kind);
}
HRESULT PermissionRequestedArgs::get_IsUserInitiated(BOOL* value) {
  STANDIN_UI_ONLY();
  // Permission requests are always reported as not user-initiated.
  return give_value<BOOL>(FALSE, value);
}
HRESULT PermissionRequestedArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
  STANDIN_UI_ONLY();
  return give_value(state_, state);
}
HRESULT PermissionRequestedArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  if (HRESULT hr = check_put(*this, *completion_, __func__); FAILED(hr)) return hr;
  state_ = state;
  return S_OK;
}
HRESULT PermissionRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  return take_deferral(completion_, deferral);
}

// ---- ProcessFailed ----

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  STANDIN_UI_ONLY();
  return give_value(kind_, kind);
}

// ---- WebMessageReceived ----

HRESULT WebMessageArgs::get_Source(LPWSTR* value) {
  STANDIN_UI_ONLY();
  return text::give(source_, value);
}
HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* value) {
  STANDIN_UI_ONLY();
  return text::give(json_, value);
}
// Succeeds only when the message is a JSON string: a json_ of "hi" in quotes gives hi, while
// {"a":1} gives E_INVALIDARG with *value left null.
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* value) {
  STANDIN_UI_ONLY();
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  const Json parsed = Json::parse(json_, nullptr, false);
  if (!parsed.is_string()) return E_INVALIDARG;
  return text::give(parsed.get<std::string>(), value);
}

}  // namespace standin
