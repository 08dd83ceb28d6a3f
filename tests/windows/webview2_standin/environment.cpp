/*
 * Implements the environment over one DevTools connection. start asks the browser to attach to
 * every new page and hold it paused. CreateCoreWebView2Controller then opens a blank target, and
 * the attachment event for it may come before or after the browser's reply with the target id.
 * creating_ and unclaimed_ match the two in either order. A claimed session becomes a WebView
 * registered in by_session_ and by_target_, through which session events are routed until forget
 * removes it.
 */
#include "environment.hpp"

#include <algorithm>

#include "controller.hpp"
#include "resources.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace standin {

Environment::Environment(std::shared_ptr<DevTools> tools, Addresses addresses, std::string version)
    : Counted("ICoreWebView2Environment"), tools_(std::move(tools)), addresses_(std::move(addresses)),
      version_(std::move(version)) {}

void Environment::start(std::function<void(bool)> ready) {
  // Both callbacks capture this, so the connection's events reach this environment's on_event and
  // on_closed.
  tools_->start([this](const std::string& method, const Json& params,
                       const std::string& session) { on_event(method, params, session); },
                [this] { on_closed(); });
  // Every new page is held before it runs: our own views until they are set up, and the windows
  // they open until their caller has decided on them.
  tools_->call("Target.setAutoAttach",
               {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true},
                {"filter", Json::array({{{"type", "page"}, {"exclude", false}}})}},
               "", [ready](const Json&, const Json* error) { ready(error == nullptr); });
}

void Environment::dispose() {
  // Handlers are released first, then the socket is shut down and the connection dropped.
  kept_.clear();
  if (tools_) {
    tools_->close();
    tools_.reset();
  }
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  STANDIN_UI_ONLY();
  if (handler == nullptr) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  auto creating = std::make_shared<Creating>();
  creating->handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
  creating->parent = parent;
  if (!connected_) {
    // Once the connection has ended, the handler is invoked later from a posted task with E_FAIL.
    // No AddRef is taken and nothing is sent.
    ui::post([creating] { creating->handler->Invoke(E_FAIL, nullptr); });
    return S_OK;
  }
  creating_.push_back(creating);
  // The callback below captures this; AddRef keeps the environment alive until it runs, balanced
  // by Release on failure or after the view starts.
  AddRef();  // until the view is made or has failed
  tools_->call("Target.createTarget", {{"url", "about:blank"}}, "", [this, creating](const Json& result, const Json* error) {
    if (error != nullptr) {
      std::erase(creating_, creating);
      creating->handler->Invoke(E_FAIL, nullptr);
      Release();
      return;
    }
    creating->target = result.value("targetId", "");
    // The attachment came first and was parked; it is claimed now that the target id is known.
    auto found = unclaimed_.find(creating->target);
    if (found != unclaimed_.end()) {
      const std::string session = found->second.first;
      unclaimed_.erase(found);
      claim(creating, session);
    }
    // Called after every reply, so pages parked while some request still lacked its target id are
    // let go once none does.
    release_unclaimed();
  });
  return S_OK;
}

void Environment::on_event(const std::string& method, const Json& params, const std::string& session) {
  if (!session.empty()) {
    auto view = by_session_.find(session);
    if (view != by_session_.end()) view->second->on_event(method, params);
    return;
  }
  if (method == "Target.attachedToTarget") on_attached(params);
}

void Environment::on_attached(const Json& params) {
  const Json& info = params["targetInfo"];
  const std::string session = params.value("sessionId", "");
  const bool waiting = params.value("waitingForDebugger", false);
  const std::string target = info.value("targetId", "");
  // Decision order: a page that is not a page is let go; one opened by a live view goes to that
  // view; a target a request is waiting on is claimed; one arriving while a request is unanswered
  // is parked; anything else is let go.
  if (info.value("type", "") != "page") {
    let_go(session, waiting);
    return;
  }
  if (info.contains("openerId")) {
    auto opener = by_target_.find(info["openerId"].get<std::string>());
    if (opener != by_target_.end() && !opener->second->closed()) {
      opener->second->on_new_window(info, session, waiting);
      return;
    }
  }
  for (auto& creating : creating_) {
    if (creating->target == target) {
      claim(creating, session);
      return;
    }
  }
  // Example: two requests are out with no reply yet, and a page with target T attaches, so T is
  // parked. When a reply names T, it is claimed; when the last reply arrives, what remains is let
  // go.
  const bool unanswered = std::any_of(creating_.begin(), creating_.end(), [](const auto& c) { return c->target.empty(); });
  if (unanswered) {
    unclaimed_[target] = {session, waiting};  // perhaps ours: decided when the browser answers
    return;
  }
  let_go(session, waiting);
}

// Someone else's page (the harness's own tab, a test's): it runs on untouched.
void Environment::let_go(const std::string& session, bool waiting) {
  // The page is resumed before detaching, so it is not left paused.
  if (waiting) tools_->call("Runtime.runIfWaitingForDebugger", Json::object(), session);
  tools_->call("Target.detachFromTarget", {{"sessionId", session}});
}

void Environment::release_unclaimed() {
  const bool unanswered = std::any_of(creating_.begin(), creating_.end(), [](const auto& c) { return c->target.empty(); });
  if (unanswered) return;
  for (const auto& [target, session] : unclaimed_) let_go(session.first, session.second);
  unclaimed_.clear();
}

void Environment::claim(std::shared_ptr<Creating> creating, const std::string& session) {
  // Removed first, so a later attachment naming the same target cannot be claimed twice.
  std::erase(creating_, creating);
  auto view = Ref<WebView>::adopt(new WebView(this, creating->target, session));
  // Registered before start, so session events during setup already reach the view.
  by_session_[session] = view.get();
  by_target_[creating->target] = view.get();
  view->start([this, creating, view](bool ok) {
    // WebView2 gives up on a view whose window went away meanwhile.
    const HRESULT result = !ok ? E_FAIL : IsWindow(creating->parent) ? S_OK : E_ABORT;
    if (FAILED(result)) {
      view->close();
      creating->handler->Invoke(result, nullptr);
    } else {
      auto controller = Ref<Controller>::adopt(new Controller(view, creating->parent));
      creating->handler->Invoke(S_OK, controller.get());
    }
    // Drops the environment's reference to the caller's handler; Release balances the AddRef taken
    // when the request began.
    creating->handler.reset();
    Release();
  });
}

void Environment::forget(WebView* view) {
  // Every entry pointing at the view is removed, whatever its key.
  std::erase_if(by_session_, [view](const auto& e) { return e.second == view; });
  std::erase_if(by_target_, [view](const auto& e) { return e.second == view; });
}

void Environment::on_closed() {
  connected_ = false;
  // The browser is gone: every view fails as WebView2's do when their browser process exits.
  auto views = by_session_;
  for (auto& [session, view] : views) view->on_browser_gone();
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  STANDIN_UI_ONLY();
  if (response == nullptr) return E_POINTER;
  *response = new Response(content, status, text::narrow(reason), parse_header_lines(text::narrow(headers)));
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  STANDIN_UI_ONLY();
  return text::give(version_, version);
}

HRESULT Environment::add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                    EventRegistrationToken* token) {
  STANDIN_UI_ONLY();
  // Only stored and released with the environment.
  return kept_.add(handler, token);
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
  STANDIN_UI_ONLY();
  return kept_.remove(token);
}

}  // namespace standin
