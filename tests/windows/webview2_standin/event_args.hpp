#pragma once
// The arguments of the events the stand-in raises, and their deferrals. An event is open while
// its handlers run and while a deferral taken from it is outstanding; a decision put after that
// fails with ERROR_INVALID_STATE and is reported, since WebView2 no longer reads it.

#include <functional>
#include <memory>
#include <string>

#include "com.hpp"
#include "json.hpp"

namespace standin {

// Finishes an event once both conditions hold: the handlers have returned and the deferral count
// is zero. For example, a handler takes one deferral and returns, leaving deferrals_ at 1 with
// returned_ true, so nothing runs yet. Its later completion brings the count to 0, and the
// continuation runs.
class Completion {
 public:
  // What to do once the handlers have returned and every deferral is complete.
  void then(std::function<void()> done) { done_ = std::move(done); }
  // Stays true until finish_if_ready has run, including while deferrals are outstanding after the
  // handlers returned.
  bool open() const { return !finished_; }
  // Each Deferral's constructor calls this, so the count rises as soon as the deferral exists.
  void defer() { ++deferrals_; }
  // A deferral completed before handlers_returned only lowers the count. returned_ is still false,
  // so the event stays open until the raiser's handlers_returned call.
  void deferral_done() {
    --deferrals_;
    finish_if_ready();
  }
  // Called by the raiser right after raising. With no deferrals outstanding, the continuation runs
  // inside this call, synchronously.
  void handlers_returned() {
    returned_ = true;
    finish_if_ready();
  }

 private:
  void finish_if_ready() {
    // Checking finished_ first means any call after the finish does nothing, so the continuation
    // can never run twice.
    if (finished_ || !returned_ || deferrals_ > 0) return;
    finished_ = true;
    // std::exchange empties done_ before the call. A reentrant call finds no continuation, and the
    // captured args are dropped. While unfinished, done_ keeps the captured args alive, and those
    // args hold this Completion in turn.
    if (done_) std::exchange(done_, nullptr)();
  }
  std::function<void()> done_;
  int deferrals_ = 0;
  bool returned_ = false;
  bool finished_ = false;
};

// One deferral of one event. It holds the Completion by shared_ptr, so the event can still be
// finished after the args object has been released.
class Deferral final : public ICoreWebView2Deferral, public Counted {
 public:
  // The count is raised here, before the caller ever sees the deferral.
  explicit Deferral(std::shared_ptr<Completion> completion) : Counted("ICoreWebView2Deferral"), completion_(completion) {
    completion_->defer();
  }
  STANDIN_UNKNOWN(ICoreWebView2Deferral, IID_ICoreWebView2Deferral)
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  void dispose() override;
  std::shared_ptr<Completion> completion_;
  bool completed_ = false;
};

// Checks shared by every args object: the thread, and that the event is still open for a put.
HRESULT check_put(const Counted& args, const Completion& completion, const char* method);
HRESULT take_deferral(const std::shared_ptr<Completion>& completion, ICoreWebView2Deferral** out);

// Args for a navigation in the top frame or a subframe. page.cpp reads cancelled() in the
// continuation, after every deferral is done.
class NavigationStartingArgs final : public ICoreWebView2NavigationStartingEventArgs, public Counted {
 public:
  // user is true only for the top frame navigation whose URL matches the one requested through the
  // API. id comes from a per-view counter that both frame kinds advance.
  NavigationStartingArgs(std::shared_ptr<Completion> c, std::string uri, bool user, bool redirected, UINT64 id)
      : Counted("ICoreWebView2NavigationStartingEventArgs"), completion_(std::move(c)), uri_(std::move(uri)),
        user_(user), redirected_(redirected), id_(id) {}
  STANDIN_UNKNOWN(ICoreWebView2NavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  // Meaningful only once the Completion has finished; before then a handler may still change it.
  bool cancelled() const { return cancel_; }

 private:
  std::shared_ptr<Completion> completion_;
  std::string uri_;
  bool user_;
  bool redirected_;
  UINT64 id_;
  // Defaults to false, so a navigation proceeds unless some handler puts true.
  bool cancel_ = false;
};

// Takes no decision and has no Completion. page.cpp raises it with failure and OPERATION_CANCELED
// for a cancelled top-frame navigation, or with success and UNKNOWN when the top frame stops
// loading.
class NavigationCompletedArgs final : public ICoreWebView2NavigationCompletedEventArgs, public Counted {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : Counted("ICoreWebView2NavigationCompletedEventArgs"), success_(success), status_(status), id_(id) {}
  STANDIN_UNKNOWN(ICoreWebView2NavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs)
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override;

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// page.cpp treats the request as handled when either handled() or new_window_given() is true.
class NewWindowRequestedArgs final : public ICoreWebView2NewWindowRequestedEventArgs, public Counted {
 public:
  NewWindowRequestedArgs(std::shared_ptr<Completion> c, std::string uri, bool user)
      : Counted("ICoreWebView2NewWindowRequestedEventArgs"), completion_(std::move(c)), uri_(std::move(uri)),
        user_(user) {}
  STANDIN_UNKNOWN(ICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override;
  bool handled() const { return handled_; }
  bool new_window_given() const { return new_window_given_; }

 private:
  std::shared_ptr<Completion> completion_;
  std::string uri_;
  bool user_;
  // Both flags start false, which page.cpp takes as not handled: the browser keeps the page.
  bool handled_ = false;
  bool new_window_given_ = false;
};

// Used in page.cpp for the local network question, with an origin followed by "/" as the URI.
class PermissionRequestedArgs final : public ICoreWebView2PermissionRequestedEventArgs, public Counted {
 public:
  PermissionRequestedArgs(std::shared_ptr<Completion> c, std::string uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : Counted("ICoreWebView2PermissionRequestedEventArgs"), completion_(std::move(c)), uri_(std::move(uri)),
        kind_(kind) {}
  STANDIN_UNKNOWN(ICoreWebView2PermissionRequestedEventArgs, IID_ICoreWebView2PermissionRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 private:
  std::shared_ptr<Completion> completion_;
  std::string uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  // Starts at DEFAULT. page.cpp grants only on ALLOW, so a handler that leaves this unchanged
  // denies.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// Carries only the failure kind: page.cpp raises it with RENDER_PROCESS_EXITED or
// BROWSER_PROCESS_EXITED.
class ProcessFailedArgs final : public ICoreWebView2ProcessFailedEventArgs, public Counted {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Counted("ICoreWebView2ProcessFailedEventArgs"), kind_(kind) {}
  STANDIN_UNKNOWN(ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs)
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// source is the top frame's URL already turned into the caller's world. json is the binding
// payload exactly as the page sent it, or "null" when absent.
class WebMessageArgs final : public ICoreWebView2WebMessageReceivedEventArgs, public Counted {
 public:
  WebMessageArgs(std::string source, std::string json)
      : Counted("ICoreWebView2WebMessageReceivedEventArgs"), source_(std::move(source)), json_(std::move(json)) {}
  STANDIN_UNKNOWN(ICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override;

 private:
  std::string source_;
  std::string json_;
};

}  // namespace standin
