// The view's browser side: what the page does, turned into the events WebView2 raises.

#include <windows.h>
#include <wincrypt.h>

#include "resources.hpp"
#include "shim.hpp"
#include "text.hpp"
#include "webview.hpp"

namespace standin {

namespace {

// Two-pass call: the first pass gets the needed size, and the second fills the buffer. The final
// size excludes the terminating null, so the resize drops it. NOCRLF keeps the text on one line,
// as the Fetch body needs.
std::string base64(const std::string& bytes) {
  if (bytes.empty()) return "";
  DWORD size = 0;
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
  std::string out(size, '\0');
  CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), flags, out.data(), &size);
  out.resize(size);
  return out;
}

// Same two-pass pattern. Text that fails to decode leaves size at 0 and gives an empty string.
std::string unbase64(const std::string& text) {
  DWORD size = 0;
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                       nullptr);
  std::string out(size, '\0');
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr);
  out.resize(size);
  return out;
}

// Maps the devtools resource type names to WebView2 contexts. Any name not listed, including an
// empty one, becomes OTHER.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(const std::string& type) {
  static const std::pair<const char*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> kinds[] = {
      {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
      {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"TextTrack", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK},
      {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
      {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
      {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
      {"SignedExchange", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE},
      {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
      {"CSPViolationReport", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT},
  };
  for (const auto& [name, context] : kinds) {
    if (type == name) return context;
  }
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// An origin ("scheme://host", no path) in the other world; unchanged when it is nobody's.
std::string origin_to_caller(const Addresses& a, const std::string& origin) {
  // Addresses translates whole URLs, so a "/" is appended and stripped again. If the translation
  // changes nothing, the origin comes back exactly as given.
  const std::string caller = a.to_caller(origin + "/");
  return caller == origin + "/" ? origin : caller.substr(0, caller.size() - 1);
}

std::string origin_to_browser(const Addresses& a, const std::string& origin) {
  const std::string browser = a.to_browser(origin + "/");
  return browser == origin + "/" ? origin : browser.substr(0, browser.size() - 1);
}

bool same_name(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

}  // namespace

void WebView::start(std::function<void(bool)> ready) {
  // In this order, before the paused target runs anything: the page's web message side first,
  // so that every script of the caller finds window.chrome.webview.
  call("Page.enable");
  call("Runtime.enable");
  call("Inspector.enable");
  call("Runtime.addBinding", {{"name", kBinding}});
  call("Page.addScriptToEvaluateOnNewDocument", {{"source", kShim}});
  // The pattern "*" at the Request stage pauses every request of the page, so on_request sees each
  // one. Readiness waits only on this reply; the commands before it are sent without one.
  call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
       [this, ready](const Json&, const Json* error) {
         if (error != nullptr || closed_) {
           ready(false);
           return;
         }
         // Lets the paused target run. ready is true only if this last command answers without
         // error.
         call("Runtime.runIfWaitingForDebugger", Json::object(),
              [ready](const Json&, const Json* e) { ready(e == nullptr); });
       });
}

void WebView::set_size(int width, int height) {
  // Sizes of zero or less, and sizes after close, are ignored. The scale factor of 1 makes CSS
  // pixels equal the width and height given.
  if (closed_ || width <= 0 || height <= 0) return;
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void WebView::on_event(const std::string& method, const Json& p) {
  if (closed_) return;
  if (method == "Fetch.requestPaused") {
    // A request paused again at the response stage carries a status code or an error reason; one
    // at the request stage has neither.
    if (p.contains("responseStatusCode") || p.contains("responseErrorReason")) {
      on_response(p);
    } else {
      on_request(p);
    }
  } else if (method == "Runtime.bindingCalled") {
    if (p.value("name", "") == kBinding) on_binding(p);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& c = p["context"];
    const Json aux = c.value("auxData", Json::object());
    // Only each frame's default context is recorded, so isolated worlds never count as a frame's
    // page.
    if (!aux.value("isDefault", false)) return;
    const std::string frame = aux.value("frameId", "");
    context_frames_[c["id"].get<long long>()] = frame;
    // main_context_ follows the target frame's current default context, and deliver sends messages
    // into it.
    if (frame == target_) main_context_ = c["id"].get<long long>();
  } else if (method == "Runtime.executionContextDestroyed") {
    const auto id = p.value("executionContextId", 0LL);
    context_frames_.erase(id);
    if (main_context_ == id) main_context_.reset();
  } else if (method == "Runtime.executionContextsCleared") {
    context_frames_.clear();
    main_context_.reset();
  } else if (method == "Page.frameNavigated") {
    const Json& frame = p["frame"];
    // The fragment is kept, so the message source names the full URL the frame shows.
    frame_urls_[frame.value("id", "")] = frame.value("url", "") + frame.value("urlFragment", "");
  } else if (method == "Page.frameDetached") {
    frame_urls_.erase(p.value("frameId", ""));
  } else if (method == "Page.frameStoppedLoading") {
    on_frame_stopped(p.value("frameId", ""));
  } else if (method == "Page.windowOpen") {
    // Queued in order; on_new_window takes them one per new target, first in first out.
    window_opens_.push_back({p.value("url", ""), p.value("userGesture", false)});
  } else if (method == "Inspector.targetCrashed") {
    on_crash();
  }
}

// ---- navigations ----

void WebView::navigation_starting(const Json& p, const std::string& uri, std::function<void(bool)> then) {
  // The navigation is user-initiated only when it is in the top frame and matches the URL last
  // navigated through the API. Clearing the match means a later identical URL from the page counts
  // as not user-initiated.
  const bool main = p.value("frameId", "") == target_;
  const std::string url = p["request"].value("url", "");
  const bool user = main && url == api_navigation_;
  if (user) api_navigation_.clear();
  const UINT64 id = ++navigations_;
  auto completion = std::make_shared<Completion>();
  auto args = Ref<NavigationStartingArgs>::adopt(
      new NavigationStartingArgs(completion, uri, user, p.contains("redirectedRequestId"), id));
  completion->then([this, args, main, uri, id, then = std::move(then)] {
    const bool cancelled = args->cancelled();
    report({{"kind", "navigation"}, {"uri", uri}, {"main", main}, {"cancelled", cancelled}});
    // The completed event with a cancel status is raised only for the top frame, and only when
    // someone listens.
    if (cancelled && main && !navigation_completed_.empty()) {
      auto done = Ref<NavigationCompletedArgs>::adopt(
          new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id));
      navigation_completed_.raise(static_cast<ICoreWebView2*>(this), done.get());
    }
    // Remembered so that on_frame_stopped can complete this id. A cancelled navigation never gets
    // a success completion.
    if (main && !cancelled) current_navigation_ = id;
    then(cancelled);
  });
  (main ? navigation_starting_ : frame_navigation_starting_).raise(static_cast<ICoreWebView2*>(this), args.get());
  // The continuation may run right here, or later, once the last deferral completes.
  completion->handlers_returned();
}

void WebView::on_frame_stopped(const std::string& frame) {
  // Resetting before raising means a second stop event for the same navigation raises nothing.
  if (frame != target_ || !current_navigation_) return;
  const UINT64 id = *current_navigation_;
  current_navigation_.reset();
  auto done = Ref<NavigationCompletedArgs>::adopt(
      new NavigationCompletedArgs(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id));
  navigation_completed_.raise(static_cast<ICoreWebView2*>(this), done.get());
}

// Newer runtimes ask before a page may reach the local network (the bridge on loopback) with a
// permission kind this SDK does not name: asked once per origin, as its document loads.
void WebView::ask_local_network(const std::string& origin, std::function<void()> then) {
  // Grants and denials are both cached, so each origin is asked once, whatever the answer was.
  if (local_network_asked_.count(origin)) {
    then();
    return;
  }
  auto completion = std::make_shared<Completion>();
  auto args = Ref<PermissionRequestedArgs>::adopt(
      new PermissionRequestedArgs(completion, origin + "/", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION));
  completion->then([this, args, origin, then = std::move(then)] {
    const bool granted = args->state() == COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    local_network_asked_[origin] = granted;
    report({{"kind", "permission"}, {"uri", origin + "/"}, {"granted", granted}});
    // A denial does not block the document: then() still runs and serves it, only without the
    // browser permission.
    if (!granted) {
      then();
      return;
    }
    // The grant is given for the origin as the browser names it. then() runs on the reply, even if
    // the reply is an error.
    environment_->tools().call(
        "Browser.grantPermissions",
        {{"permissions", Json::array({"loopbackNetwork"})},
         {"origin", origin_to_browser(environment_->addresses(), origin)}},
        "", [then](const Json&, const Json*) { then(); });
  });
  permission_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
  completion->handlers_returned();
}

// ---- requests ----

void WebView::on_request(const Json& p) {
  const Addresses& addresses = environment_->addresses();
  // Every URI handed to the caller's handlers is in the caller's world. Anything other than a
  // document skips the navigation events.
  const std::string uri = addresses.to_caller(p["request"].value("url", ""));
  if (p.value("resourceType", "") != "Document") {
    serve(p, uri);
    return;
  }
  const std::string request = p.value("requestId", "");
  const bool main = p.value("frameId", "") == target_;
  navigation_starting(p, uri, [this, p, uri, request, main](bool cancelled) {
    if (closed_) return;
    // A cancelled navigation fails its document request with Aborted, so the page never loads.
    if (cancelled) {
      fail(request, "Aborted");
      return;
    }
    // Only a top-frame document on a custom scheme triggers the local network question before it
    // is served.
    if (main && environment_->addresses().is_custom(uri)) {
      ask_local_network(Addresses::origin_of(uri), [this, p, uri] {
        if (!closed_) serve(p, uri);
      });
      return;
    }
    serve(p, uri);
  });
}

bool WebView::filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  // Filters are checked in order, and the first match wins. A filter with the ALL context matches
  // every resource kind.
  for (const auto& [pattern, filter_context] : filters_) {
    if ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context) &&
        wildcard_match(pattern, uri)) {
      return true;
    }
  }
  return false;
}

void WebView::serve(const Json& p, const std::string& uri) {
  const std::string request = p.value("requestId", "");
  const bool custom = environment_->addresses().is_custom(uri);
  const auto context = context_of(p.value("resourceType", ""));
  // With no handlers or no matching filter, a custom-scheme request fails and anything else goes
  // out unchanged.
  if (web_resource_requested_.empty() || !filtered(uri, context)) {
    // A custom scheme nobody answers for cannot load; anything else goes to the network.
    if (custom) {
      fail(request, "Failed");
    } else {
      pass_on(p);
    }
    return;
  }
  HeaderList headers;
  const Json given = p["request"].value("headers", Json::object());
  for (const auto& [name, value] : given.items()) {
    std::string v = value.is_string() ? value.get<std::string>() : value.dump();
    // Header values that are not strings are passed as their JSON text. Origin and Referer are
    // translated so handlers see caller-world addresses.
    if (same_name(name, "Origin")) v = origin_to_caller(environment_->addresses(), v);
    if (same_name(name, "Referer")) v = environment_->addresses().to_caller(v);
    headers.emplace_back(name, v);
  }
  std::string body;
  if (p["request"].contains("postDataEntries")) {
    // Each post data entry arrives base64-encoded; the entries are decoded and joined into one
    // body.
    for (const auto& entry : p["request"]["postDataEntries"]) body += unbase64(entry.value("bytes", ""));
  }
  auto completion = std::make_shared<Completion>();
  auto req = Ref<Request>::adopt(new Request(uri, p["request"].value("method", "GET"), std::move(headers), std::move(body)));
  auto args = Ref<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(completion, req, context));
  completion->then([this, args, p, uri, request, custom] {
    if (closed_) return;
    // A response a handler set is served. Without one, the request falls back exactly as an
    // unfiltered request would.
    if (Response* response = args->response()) {
      fulfill(request, uri, *response);
    } else if (custom) {
      fail(request, "Failed");
    } else {
      pass_on(p);
    }
  });
  web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
  completion->handlers_returned();
}

void WebView::fulfill(const std::string& request, const std::string& uri, Response& response) {
  const Response::Answer answer = response.answer();
  Json headers = Json::array();
  Json reported = Json::object();
  // Every header pair goes to the browser. The reported object keeps only the last value of a
  // repeated name.
  for (const auto& [name, value] : answer.headers) {
    headers.push_back({{"name", name}, {"value", value}});
    reported[name] = value;
  }
  report({{"kind", "served"}, {"uri", uri}, {"status", answer.status}, {"headers", reported}});
  Json params{{"requestId", request}, {"responseCode", answer.status}, {"responseHeaders", headers},
              {"body", base64(answer.body)}};
  if (!answer.reason.empty()) params["responsePhrase"] = answer.reason;
  call("Fetch.fulfillRequest", params);
}

void WebView::fail(const std::string& request, const char* reason) {
  call("Fetch.failRequest", {{"requestId", request}, {"errorReason", reason}});
}

// To the network, with the page's origin as the caller's world names it, so that a server sees
// exactly the Origin WebView2 would send; its CORS answer is translated back on the way in.
void WebView::pass_on(const Json& p) {
  const Addresses& addresses = environment_->addresses();
  Json headers = Json::array();
  bool translated = false;
  const Json given = p["request"].value("headers", Json::object());
  for (const auto& [name, value] : given.items()) {
    std::string v = value.is_string() ? value.get<std::string>() : value.dump();
    std::string caller = v;
    if (same_name(name, "Origin")) caller = origin_to_caller(addresses, v);
    if (same_name(name, "Referer")) caller = addresses.to_caller(v);
    // The headers are replaced only if some Origin or Referer value actually changed.
    // interceptResponse then pauses the response too, so on_response can translate its CORS answer
    // back.
    translated = translated || caller != v;
    headers.push_back({{"name", name}, {"value", caller}});
  }
  Json params{{"requestId", p.value("requestId", "")}};
  if (translated) {
    params["headers"] = headers;
    params["interceptResponse"] = true;
  }
  call("Fetch.continueRequest", params);
}

void WebView::on_response(const Json& p) {
  const Addresses& addresses = environment_->addresses();
  Json headers = Json::array();
  bool translated = false;
  const Json given = p.value("responseHeaders", Json::array());
  for (const auto& h : given) {
    std::string value = h.value("value", "");
    // The allowed origin is turned back into the browser's world, so the browser's CORS check
    // matches the page's real origin.
    if (same_name(h.value("name", ""), "Access-Control-Allow-Origin")) {
      const std::string browser = origin_to_browser(addresses, value);
      translated = translated || browser != value;
      value = browser;
    }
    headers.push_back({{"name", h.value("name", "")}, {"value", value}});
  }
  Json params{{"requestId", p.value("requestId", "")}};
  // A response that failed has no status code, so it continues untouched even when a header was
  // translated.
  if (translated && p.contains("responseStatusCode")) {
    params["responseCode"] = p["responseStatusCode"];
    // An empty status text is left out rather than sent as an empty phrase.
    if (p.contains("responseStatusText") && !p["responseStatusText"].get<std::string>().empty()) {
      params["responsePhrase"] = p["responseStatusText"];
    }
    params["responseHeaders"] = headers;
  }
  call("Fetch.continueResponse", params);
}

// ---- web messages ----

void WebView::on_binding(const Json& p) {
  const auto context = context_frames_.find(p.value("executionContextId", 0LL));
  // Only the top document's messages reach this event; a frame's go to its own frame object,
  // which nothing here asks for.
  if (context == context_frames_.end() || context->second != target_) return;
  if (!settings_->flag("IsWebMessageEnabled")) return;
  auto source = frame_urls_.find(target_);
  // If the top frame has no recorded URL, the source is the translation of an empty string.
  const std::string uri = environment_->addresses().to_caller(source == frame_urls_.end() ? "" : source->second);
  auto args = Ref<WebMessageArgs>::adopt(new WebMessageArgs(uri, p.value("payload", "null")));
  web_message_received_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::deliver(const std::string& json) {
  // Delivered to the document showing now; one that is gone by then never gets it.
  if (!main_context_ || !settings_->flag("IsWebMessageEnabled")) return;
  // Json(json).dump() turns the message into one quoted, escaped string literal, so the page
  // function receives it as a single string argument.
  call("Runtime.evaluate", {{"expression", std::string("globalThis.") + kDeliver + "(" + Json(json).dump() + ")"},
                            {"contextId", *main_context_}});
}

// ---- new windows, crashes ----

void WebView::on_new_window(const Json& info, const std::string& session, bool waiting) {
  // Pairs new targets with queued window.open records in order. Without one, the target's own URL
  // is used, and the request counts as not user-initiated.
  WindowOpen opened{info.value("url", ""), false};
  if (!window_opens_.empty()) {
    opened = window_opens_.front();
    window_opens_.erase(window_opens_.begin());
  }
  const std::string uri = environment_->addresses().to_caller(opened.url);
  const std::string target = info.value("targetId", "");
  auto completion = std::make_shared<Completion>();
  auto args = Ref<NewWindowRequestedArgs>::adopt(new NewWindowRequestedArgs(completion, uri, opened.user));
  completion->then([this, args, uri, target, session, waiting] {
    const bool handled = args->handled() || args->new_window_given();
    report({{"kind", "new-window"}, {"uri", uri}, {"handled", handled}});
    auto& tools = environment_->tools();
    if (handled) {
      tools.call("Target.closeTarget", {{"targetId", target}});
      return;
    }
    // WebView2 would open a window of its own; here the browser keeps the page.
    if (waiting) tools.call("Runtime.runIfWaitingForDebugger", Json::object(), session);
    tools.call("Target.detachFromTarget", {{"sessionId", session}});
  });
  new_window_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
  completion->handlers_returned();
}

void WebView::on_crash() {
  // Clearing the contexts makes deliver drop messages until the new renderer creates a default
  // context.
  context_frames_.clear();
  main_context_.reset();
  report({{"kind", "process-failed"}, {"process", "render"}});
  auto args = Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
  process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::on_browser_gone() {
  // Unlike on_crash, this path is not filtered by on_event, so it checks closed_ itself.
  if (closed_) return;
  report({{"kind", "process-failed"}, {"process", "browser"}});
  auto args = Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
  process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

}  // namespace standin
