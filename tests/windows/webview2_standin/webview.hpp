/*
 * Declares the view object the caller gets as ICoreWebView2, tied to one browser target and one
 * DevTools session. The caller-facing methods in webview.cpp check that the view is usable, then
 * send protocol commands through call(), which routes them to the environment's tools on session_.
 * Answers come back through callbacks that invoke the caller's completion handlers. Browser events
 * arrive through on_event and the page.cpp helpers, which update the frame and context maps and
 * raise the handler lists. close() clears every list and asks the browser to close the target;
 * dispose() closes before dropping the environment, after which call() does nothing.
 */
#pragma once
// A view: one browser target. The caller's API (webview.cpp) and the browser's events
// (page.cpp): navigations asked of NavigationStarting, resources of WebResourceRequested, web
// messages both ways, new windows and permissions asked of their events, crashes reported.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "environment.hpp"
#include "handlers.hpp"
#include "settings.hpp"

namespace standin {

class WebView final : public ICoreWebView2, public Counted {
 public:
  // Shares the environment and adopts a fresh Settings; the target and session are stored as
  // given.
  WebView(Environment* environment, std::string target, std::string session);
  STANDIN_UNKNOWN(ICoreWebView2, IID_ICoreWebView2)

  // Enables what the view needs on its target and lets the paused target run; then `ready`.
  void start(std::function<void(bool)> ready);
  // Idempotent, and also run by dispose; once it has acted, closed() stays true.
  void close();
  bool closed() const { return closed_; }
  // The target id doubles as the main frame's key in frame_urls_, which is how get_Source finds
  // the current address.
  const std::string& target() const { return target_; }
  const std::string& session() const { return session_; }
  // Browser events of this view's session, and a new window it opened (paused, not yet running).
  void on_event(const std::string& method, const Json& params);
  void on_new_window(const Json& info, const std::string& session, bool waiting);
  void on_browser_gone();
  // The controller's size, for the page's layout.
  void set_size(int width, int height);

  // The ICoreWebView2 methods, defined in webview.cpp; each one passes STANDIN_USABLE() before
  // doing anything else, and the add/remove event pairs come from its EVENT macro.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                         EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                           ICoreWebView2CapturePreviewCompletedHandler* h) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR params,
                                                       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* h) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR name,
                                                             ICoreWebView2DevToolsProtocolEventReceiver** r) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                     EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) override;
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override;

 private:
  // Closes first, then drops the settings and the environment; from then on call() sends nothing.
  void dispose() override;
  // The defaults send an empty parameter object and ignore the answer; nothing is sent at all once
  // environment_ has been reset.
  void call(const std::string& method, Json params = Json::object(), DevTools::Answer answer = {});

  // page.cpp
  void on_request(const Json& p);
  void on_response(const Json& p);
  void on_binding(const Json& p);
  void on_frame_stopped(const std::string& frame);
  void on_crash();
  void navigation_starting(const Json& p, const std::string& uri, std::function<void(bool)> then);
  void ask_local_network(const std::string& origin, std::function<void()> then);
  void serve(const Json& p, const std::string& uri);
  void pass_on(const Json& p);
  // The elaborated class Response here also declares Response in namespace standin, so this header
  // needs no include for it.
  void fulfill(const std::string& request, const std::string& uri, class Response& response);
  void fail(const std::string& request, const char* reason);
  // Receives text that is already JSON: PostWebMessageAsJson passes valid JSON through unchanged,
  // and PostWebMessageAsString wraps its text as a JSON string.
  void deliver(const std::string& json);
  bool filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

  // Shared with the environment's other users; it becomes null after dispose, which turns call()
  // into a no-op.
  Ref<Environment> environment_;
  std::string target_;
  // Every command sent through call() goes on this session; the Target.closeTarget sent by close
  // does not.
  std::string session_;
  // Set once by close and never cleared.
  bool closed_ = false;
  // Created with the view and handed out by get_Settings.
  Ref<Settings> settings_;

  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  // Handlers for events this view never raises, kept only until close clears them.
  Kept kept_;
  // Pairs from AddWebResourceRequestedFilter, in order; duplicates stay as separate entries, and
  // RemoveWebResourceRequestedFilter erases the first exact match.
  std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;

  // The page as the browser reports it.
  std::map<std::string, std::string> frame_urls_;   // frame id -> browser address
  std::map<long long, std::string> context_frames_;  // default execution context -> frame id
  // When set, ExecuteScript sends it as contextId so that scripts run in the main frame; when
  // empty, the browser chooses the context.
  std::optional<long long> main_context_;
  std::string api_navigation_;    // the address Navigate asked for, until its request is seen
  std::optional<UINT64> current_navigation_;
  UINT64 navigations_ = 0;
  std::map<std::string, bool> local_network_asked_;  // origin -> granted
  struct WindowOpen {
    std::string url;
    bool user = false;
  };
  std::vector<WindowOpen> window_opens_;
};

}  // namespace standin
