// The view's API, as its caller uses it.

#include "webview.hpp"

#include "text.hpp"

namespace standin {

// Tokens start at 1, so 0 is never handed out within the int64 range. The static counter has no
// lock, which is why only the user-interface thread may call this.
std::int64_t next_token() {
  static std::int64_t token = 0;
  return ++token;  // user-interface thread only
}

// The environment is shared, so it outlives the view until dispose drops it. The settings are
// adopted, so the view owns the reference that new created.
WebView::WebView(Environment* environment, std::string target, std::string session)
    : Counted("ICoreWebView2"), environment_(Ref<Environment>::share(environment)), target_(std::move(target)),
      session_(std::move(session)), settings_(Ref<Settings>::adopt(new Settings)) {}

void WebView::dispose() {
  // close runs first, while environment_ is still set, so that Target.closeTarget is sent and the
  // environment forgets the view; resetting environment_ first would skip both.
  close();
  settings_.reset();
  environment_.reset();
}

void WebView::call(const std::string& method, Json params, DevTools::Answer answer) {
  // Every view command is scoped to this view's session. Once dispose has reset environment_,
  // commands are dropped and their answer never runs.
  if (environment_) environment_->tools().call(method, std::move(params), session_, std::move(answer));
}

void WebView::close() {
  // close may come from the caller and then again from dispose; only the first call acts.
  if (closed_) return;
  closed_ = true;
  // Clearing every handler list, the kept ones included, means no event reaches the caller after
  // close.
  navigation_starting_.clear();
  frame_navigation_starting_.clear();
  navigation_completed_.clear();
  permission_requested_.clear();
  process_failed_.clear();
  web_message_received_.clear();
  new_window_requested_.clear();
  web_resource_requested_.clear();
  kept_.clear();
  if (environment_) {
    // Sent without this view's session and with no answer handler.
    environment_->tools().call("Target.closeTarget", {{"targetId", target_}});
    environment_->forget(this);
  }
}


HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  STANDIN_USABLE();
  if (settings == nullptr) return E_POINTER;
  *settings = Ref<Settings>(settings_).detach();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  STANDIN_USABLE();
  // Until the browser reports the main frame's address, the source is about:blank; either way, the
  // address is turned back into the caller's form.
  auto main = frame_urls_.find(target_);
  return text::give(environment_->addresses().to_caller(main == frame_urls_.end() ? "about:blank" : main->second), uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  STANDIN_USABLE();
  const std::string given = text::narrow(uri);
  if (given.empty() || given.find(':') == std::string::npos) return E_INVALIDARG;
  // Kept in the browser's form so the request it causes can be recognised as this API navigation.
  // S_OK returns before any navigation happens.
  api_navigation_ = environment_->addresses().to_browser(given);
  call("Page.navigate", {{"url", api_navigation_}});
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR) {
  STANDIN_USABLE();
  report({{"kind", "unmodelled"}, {"what", "NavigateToString"}});
  return E_NOTIMPL;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
  STANDIN_USABLE();
  if (script == nullptr) return E_INVALIDARG;
  // The shared reference keeps the handler alive until the browser answers. A null handler is
  // allowed, and the answer is then ignored.
  auto handler = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(h);
  call("Page.addScriptToEvaluateOnNewDocument", {{"source", text::narrow(script)}},
       [handler](const Json& result, const Json* error) {
         if (!handler) return;
         // An answer without "identifier" gives an empty id; on error, the handler gets E_FAIL and
         // a null id.
         const std::wstring id = text::widen(result.value("identifier", ""));
         handler->Invoke(error ? E_FAIL : S_OK, error ? nullptr : id.c_str());
       });
  return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  STANDIN_USABLE();
  call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", text::narrow(id)}});
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) {
  STANDIN_USABLE();
  if (script == nullptr) return E_INVALIDARG;
  // returnByValue makes the browser send the result as JSON rather than as a remote object handle.
  Json params{{"expression", text::narrow(script)}, {"returnByValue", true}};
  // When the main frame's default context is known, the script runs there; otherwise the browser
  // picks the context.
  if (main_context_) params["contextId"] = *main_context_;
  auto handler = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::share(h);
  call("Runtime.evaluate", params, [handler](const Json& result, const Json* error) {
    if (!handler) return;
    // Undefined, unserialisable or thrown: "null", as WebView2 answers.
    std::string json = "null";
    if (error == nullptr && !result.contains("exceptionDetails") && result.contains("result") &&
        result["result"].contains("value")) {
      // dump re-serialises the value: the number 3 becomes 3, and the string hi becomes "hi" with
      // its quotes.
      json = result["result"]["value"].dump();
    }
    // A protocol error still hands the handler "null", together with E_FAIL.
    handler->Invoke(error ? E_FAIL : S_OK, text::widen(json).c_str());
  });
  return S_OK;
}

HRESULT WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                ICoreWebView2CapturePreviewCompletedHandler*) {
  STANDIN_USABLE();
  report({{"kind", "unmodelled"}, {"what", "CapturePreview"}});
  return E_NOTIMPL;
}

HRESULT WebView::Reload() {
  STANDIN_USABLE();
  call("Page.reload");
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  STANDIN_USABLE();
  const std::string text = text::narrow(json);
  // Parsing without exceptions marks bad text as discarded, so "{" gives E_INVALIDARG. Valid text
  // is delivered exactly as given, not re-serialised.
  if (Json::parse(text, nullptr, false).is_discarded()) return E_INVALIDARG;
  deliver(text);
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR value) {
  STANDIN_USABLE();
  // Wrapping the text as a JSON string means deliver always gets JSON: hi becomes "hi", and any
  // quote inside is escaped.
  deliver(Json(text::narrow(value)).dump());
  return S_OK;
}

HRESULT WebView::CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
  STANDIN_USABLE();
  report({{"kind", "unmodelled"}, {"what", "CallDevToolsProtocolMethod"}});
  return E_NOTIMPL;
}

HRESULT WebView::GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver** receiver) {
  STANDIN_USABLE();
  if (receiver) *receiver = nullptr;
  report({{"kind", "unmodelled"}, {"what", "GetDevToolsProtocolEventReceiver"}});
  return E_NOTIMPL;
}

HRESULT WebView::get_BrowserProcessId(UINT32* value) {
  STANDIN_USABLE();
  if (value == nullptr) return E_POINTER;
  *value = 0;  // the browser runs outside this system
  return S_OK;
}

HRESULT WebView::get_CanGoBack(BOOL* value) {
  STANDIN_USABLE();
  if (value == nullptr) return E_POINTER;
  *value = FALSE;
  return S_OK;
}

HRESULT WebView::get_CanGoForward(BOOL* value) { return get_CanGoBack(value); }

HRESULT WebView::GoBack() {
  STANDIN_USABLE();
  // History moves by running script in the page, with no context id and no answer handler.
  call("Runtime.evaluate", {{"expression", "history.back()"}});
  return S_OK;
}

HRESULT WebView::GoForward() {
  STANDIN_USABLE();
  call("Runtime.evaluate", {{"expression", "history.forward()"}});
  return S_OK;
}

HRESULT WebView::Stop() {
  STANDIN_USABLE();
  call("Page.stopLoading");
  return S_OK;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
  STANDIN_USABLE();
  return text::give("", title);
}

HRESULT WebView::AddHostObjectToScript(LPCWSTR, VARIANT*) {
  STANDIN_USABLE();
  report({{"kind", "unmodelled"}, {"what", "AddHostObjectToScript"}});
  return E_NOTIMPL;
}

HRESULT WebView::RemoveHostObjectFromScript(LPCWSTR) {
  STANDIN_USABLE();
  return E_NOTIMPL;
}

HRESULT WebView::OpenDevToolsWindow() {
  STANDIN_USABLE();
  // Only reported: no window opens, yet the caller sees success.
  report({{"kind", "devtools-window"}});
  return S_OK;
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) {
  STANDIN_USABLE();
  if (value == nullptr) return E_POINTER;
  *value = FALSE;
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  STANDIN_USABLE();
  // Duplicates are kept as separate entries, and the uri is not checked.
  filters_.emplace_back(text::narrow(uri), context);
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  STANDIN_USABLE();
  const std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> filter{text::narrow(uri), context};
  for (auto it = filters_.begin(); it != filters_.end(); ++it) {
    // The uri text and the context must both match exactly. Only the first match is erased, so a
    // filter added twice needs two removals; no match gives E_INVALIDARG.
    if (*it == filter) {
      filters_.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// Each generated pair checks that the view is usable, then lets the list add or remove the handler
// and its token.
#define EVENT(Name, Handler, list)                                           \
  HRESULT WebView::add_##Name(Handler* h, EventRegistrationToken* t) {       \
    STANDIN_USABLE();                                                                \
    return list.add(h, t);                                                   \
  }                                                                          \
  HRESULT WebView::remove_##Name(EventRegistrationToken t) {                 \
    STANDIN_USABLE();                                                                \
    return list.remove(t);                                                   \
  }
EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting_)
EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_requested_)
EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received_)
EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, web_resource_requested_)
// Events this stand-in never raises: their handlers are only kept until Close.
EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, kept_)
EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, kept_)
EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, kept_)
EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, kept_)
EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, kept_)
EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, kept_)
EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler, kept_)
EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler, kept_)

}  // namespace standin
