/*
 * Builds one window's web view in steps that finish later: start asks the engine for an
 * environment and a controller on the area window, and on_controller then fetches the web view,
 * applies settings, registers the event handlers, adds the injected script, sizes and shows the
 * view, and only then navigates to url_. The handlers serve the page's own origin from the
 * engine's assets, pass web messages to the platform and post the replies back on the
 * user-interface thread, and rebuild the view or reload the page when a browser or page process
 * ends. Every callback that touches the view holds alive_ weakly and returns once it has expired.
 */
#include "windows/webview2/view.hpp"

#include <shlwapi.h>

#include <optional>
#include <string>

#include "injected_script.hpp"
#include "page_channel.hpp"
#include "page_policy.hpp"
#include "windows/webview2/texts.hpp"
#include "windows/text.hpp"
#include "windows/win_platform.hpp"

namespace shell::os::wv {

namespace {

// Long addresses (data: URLs) are cut in the log.
constexpr std::size_t kMaxLoggedAddress = 200;

// Cuts at 200 bytes and appends an ellipsis: a 250-byte data: URL is logged as its first 200 bytes
// plus "…"; shorter addresses pass unchanged.
std::string shortened(std::string address) {
  if (address.size() > kMaxLoggedAddress) address = address.substr(0, kMaxLoggedAddress) + "…";
  return address;
}

// Only 200 gets "OK"; every other status the assets report gets "Not Found".
const wchar_t* reason_phrase(int status) { return status == 200 ? L"OK" : L"Not Found"; }

// A string property of a web view object (get_Uri, get_Source, …) as UTF-8; none when the
// call fails.
template <class Object>
std::optional<std::string> text_of(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(LPWSTR*)) {
  // raw starts null and is read into text before the result is checked; when hr failed that text
  // is discarded and none is returned.
  LPWSTR raw = nullptr;
  const HRESULT hr = (object->*get)(&raw);
  const std::wstring text = take(raw);
  if (FAILED(hr)) return std::nullopt;
  return narrow(text);
}

}  // namespace

// visible_ records the area's visibility now, because the controller only exists later and
// on_controller applies it then; start begins that creation at once.
View::View(std::shared_ptr<Engine> engine, HWND area, std::string label, std::string url)
    : engine_(std::move(engine)), area_(area), label_(std::move(label)), url_(std::move(url)),
      visible_(IsWindowVisible(area) != FALSE) {
  start();
}

// alive_ is dropped before close, so any callback already queued finds its weak pointer expired
// and touches nothing.
View::~View() {
  alive_.reset();
  close();
}

void View::log(const std::string& line) { engine_->platform().log(engine_->platform().config().log_prefix + line); }

void View::start() {
  // The environment may be handed over after this View is gone, hence the weak token checked first
  // inside the callback.
  std::weak_ptr<char> alive = alive_;
  engine_->with_environment([this, alive](ICoreWebView2Environment* environment) {
    if (alive.expired()) return;
    // Kept for CreateWebResourceResponse in the resource handler; close releases it, which also
    // stops that handler.
    environment_ = Com<ICoreWebView2Environment>::share(environment);
    auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([this, alive](HRESULT result, ICoreWebView2Controller* controller) {
          if (alive.expired()) return S_OK;
          return on_controller(result, controller);
        });
    // A failure reported at once goes to the engine here; a failure reported later comes through
    // on_controller.
    const HRESULT hr = environment->CreateCoreWebView2Controller(area_, done.get());
    if (FAILED(hr)) engine_->fail(texts::kViewFailed, hr);
  });
}

// Returns S_OK on every path, failures included: they are reported through engine_->fail instead.
// Settings, handlers and the script are all in place before Navigate, so the very first request is
// already served from the assets and the first navigation is already checked.
HRESULT View::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    engine_->fail(texts::kViewFailed, result);
    return S_OK;
  }
  controller_ = Com<ICoreWebView2Controller>::share(controller);
  // A controller that yields no web view is reported with E_NOINTERFACE.
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    engine_->fail(texts::kViewFailed, E_NOINTERFACE);
    return S_OK;
  }
  apply_settings();
  add_handlers();
  const auto& config = engine_->platform().config();
  webview_->AddScriptToExecuteOnDocumentCreated(widen(injected_script(config, PageTransport::WebMessage)).c_str(),
                                                nullptr);
  fit();
  // set_visible may have changed visible_ while the controller did not exist yet; this applies the
  // latest value.
  controller_->put_IsVisible(visible_ ? TRUE : FALSE);
  // After the browser process died, url_ is the last own-origin page reached, so the view reopens
  // there.
  webview_->Navigate(widen(url_).c_str());
  return S_OK;
}

// Without NDEBUG (debug builds) context menus, developer tools and browser keys stay on; release
// builds turn them off. If the settings object cannot be had, nothing is changed.
void View::apply_settings() {
#ifdef NDEBUG
  const BOOL debug = FALSE;
#else
  const BOOL debug = TRUE;
#endif
  Com<ICoreWebView2Settings> settings;
  if (FAILED(webview_->get_Settings(settings.put())) || !settings) return;
  settings->put_AreDefaultContextMenusEnabled(debug);
  settings->put_AreDevToolsEnabled(debug);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // Host objects are off and web messages on, so the command channel is the page's only way to
  // reach the program.
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  // The newer settings interfaces are asked for one by one; an older runtime without one simply
  // skips those settings.
  if (auto s3 = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    // Reload, find, print and developer-tool keys.
    s3->put_AreBrowserAcceleratorKeysEnabled(debug);
  }
  if (auto s4 = settings.as<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    s4->put_IsGeneralAutofillEnabled(FALSE);
    s4->put_IsPasswordAutosaveEnabled(FALSE);
  }
  if (auto s5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) s5->put_IsPinchZoomEnabled(FALSE);
  if (auto s6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
    s6->put_IsSwipeNavigationEnabled(FALSE);
  }
}

void View::add_handlers() {
  std::weak_ptr<char> alive = alive_;
  const std::string base = engine_->page_base();
  EventRegistrationToken token{};

  // The page's files, from the embedded set, on its own origin.
  webview_->AddWebResourceRequestedFilter(widen(base + "*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>([this, alive, base](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (alive.expired() || !environment_) return S_OK;
            Com<ICoreWebView2WebResourceRequest> request;
            if (FAILED(args->get_Request(request.put()))) return S_OK;
            const auto found = text_of(request.get(), &ICoreWebView2WebResourceRequest::get_Uri);
            if (!found) return S_OK;
            const std::string& uri = *found;
            if (!is_own_page(uri, base)) return S_OK;
            const ServedFile file = engine_->assets().serve(uri.substr(base.size() - 1));
            // Content-Type always comes first; any further headers follow, each after a CRLF.
            std::string headers = "Content-Type: " + file.content_type;
            for (const auto& [name, value] : file.headers) headers += "\r\n" + name + ": " + value;
            // The memory stream gets its own copy of the body, so it outlives file.
            auto stream = Com<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(file.body.data()),
                                                                static_cast<UINT>(file.body.size())));
            Com<ICoreWebView2WebResourceResponse> response;
            if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), file.status, reason_phrase(file.status),
                                                                   widen(headers).c_str(), response.put()))) {
              args->put_Response(response.get());
            }
            return S_OK;
          })
          .get(),
      &token);

  // Calls on the command channel, answered by id with a web message.
  webview_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>([this, alive, base](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (alive.expired()) return S_OK;
            const std::string source =
                text_of(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source).value_or("");
            // This event carries only the top frame's messages; frames post to their own.
            if (!sender_allowed(source, true, base)) {
              log("message refused from " + shortened(source));
              return S_OK;
            }
            const auto sent = text_of(args, &ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString);
            if (!sent) return S_OK;
            const std::string& text = *sent;
            // Without a call id no answer could be routed back, so the message goes no further.
            const auto id = call_id(text);
            if (!id) {
              log("a page message without a call id was dropped");
              return S_OK;
            }
            auto& platform = engine_->platform();
            PageMessage message;
            message.window = label_;
            message.text = text;
            // Answers may come from any thread; the web view takes them on its own.
            message.respond = [this, alive, &platform, call = *id](std::string answer) {
              platform.post([this, alive, reply = reply_message(call, answer)]() {
                if (alive.expired() || !webview_) return;
                webview_->PostWebMessageAsJson(widen(reply).c_str());
              });
            };
            platform.deliver_page_message(message);
            return S_OK;
          })
          .get(),
      &token);

  // The window shows the page and nothing else: a link, a script, or a file or address dropped
  // on the window would otherwise take the view away from it for good.
  auto navigation = handler<ICoreWebView2NavigationStartingEventHandler>([this, alive, base](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (alive.expired()) return S_OK;
        const std::string uri = text_of(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri).value_or("");
        if (navigation_allowed(NavigationKind::InPlace, uri, base)) return S_OK;
        args->put_Cancel(TRUE);
        log("navigation refused: " + shortened(uri));
        return S_OK;
      });
  webview_->add_NavigationStarting(navigation.get(), &token);
  webview_->add_FrameNavigationStarting(navigation.get(), &token);

  webview_->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler>([this, alive, base](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            if (alive.expired() || !webview_) return S_OK;
            if (auto source = text_of(webview_.get(), &ICoreWebView2::get_Source)) {
              // url_ follows only own-origin pages, which is what a rebuild after a
              // browser-process exit reopens.
              if (is_own_page(*source, base)) url_ = std::move(*source);
            }
            return S_OK;
          })
          .get(),
      &token);

  webview_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>([this, alive](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // Handled without a new view given: no window opens.
            args->put_Handled(TRUE);
            if (alive.expired()) return S_OK;
            log("new window refused: " +
                shortened(text_of(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri).value_or("")));
            return S_OK;
          })
          .get(),
      &token);

  // The page needs no browser permission; access to the local network (the bridge on
  // loopback) is granted to the page's own origin only. This SDK has no kind of its own for
  // it, so a newer runtime reports it as unknown.
  webview_->add_PermissionRequested(
      handler<ICoreWebView2PermissionRequestedEventHandler>([base](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            const std::string uri = text_of(args, &ICoreWebView2PermissionRequestedEventArgs::get_Uri).value_or("");
            // Starts as unknown, so if get_PermissionKind fails the request is judged as an
            // unknown kind.
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            args->get_PermissionKind(&kind);
            const bool grant = kind == COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION && is_own_page(uri, base);
            args->put_State(grant ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .get(),
      &token);

  webview_->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>([this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            if (alive.expired()) return S_OK;
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
            args->get_ProcessFailedKind(&kind);
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              log("the web view's browser process ended; making the view again");
              // Not from inside the dying view's own callback.
              engine_->platform().post([this, alive]() {
                if (alive.expired()) return;
                close();
                engine_->drop_environment();
                start();
              });
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                       kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
              log("the page's web process ended (kind " + std::to_string(static_cast<int>(kind)) + "); reloading it");
              if (webview_) webview_->Reload();
            }
            return S_OK;
          })
          .get(),
      &token);
}

// Close runs while the web view is still held; clearing environment_ makes the resource handler
// return early from then on.
void View::close() {
  if (controller_) controller_->Close();
  webview_.reset();
  controller_.reset();
  environment_.reset();
}

// Does nothing before the controller completes or after close; no result is awaited.
void View::eval(const std::string& script) {
  if (webview_) webview_->ExecuteScript(widen(script).c_str(), nullptr);
}

// The controller sits in area_, so its bounds are the area's client rectangle in the area's own
// coordinates.
void View::fit() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(area_, &bounds);
  controller_->put_Bounds(bounds);
}

void View::set_visible(bool visible) {
  visible_ = visible;
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void View::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void View::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

}  // namespace shell::os::wv
