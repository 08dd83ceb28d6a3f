/*
 * Serves the bridge's routes on the loopback address and answers every outcome as JSON, including
 * unknown paths and errors the library raises itself. Each request first passes screen(), which
 * checks Host, then the peer and Origin according to the route's access kind, and adds CORS
 * headers. handle() then looks up the route, answers OPTIONS and wrong methods, and dispatches to
 * the route's method. Refusals go through refuse(), which logs them and writes {ok:false,error};
 * complete_error() gives library errors the same shape.
 */
#include "server.hpp"

#include <array>
#include <cctype>

#include "texts.hpp"

namespace devbridge {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Page routes are open to the allowed origins; the control route to no browser at all.
enum class Access { Page, Control };

struct Route {
  std::string_view path;
  std::string_view methods;  // as sent in Allow and Access-Control-Allow-Methods
  Access access;
};

// find_route() compares whole paths, so /status/ is not /status and gets a 404.
constexpr std::array<Route, 3> kRoutes{{
    {"/status", "GET", Access::Page},
    {"/pair", "POST", Access::Page},
    {"/__control/scenario", "GET, POST", Access::Control},
}};

const Route* find_route(std::string_view path) {
  for (const auto& route : kRoutes) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

bool allows_method(const Route& route, std::string_view method) {
  // HEAD is answered as GET, so a route that lists GET accepts it without naming it.
  if (method == "HEAD") method = "GET";
  std::string_view rest = route.methods;
  // Walks the list separated by ", ": for "GET, POST" and "POST", the token "GET" fails, the
  // prefix "GET, " is dropped and "POST" matches.
  while (!rest.empty()) {
    auto comma = rest.find(", ");
    if (rest.substr(0, comma) == method) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
  return false;
}

// "application/json", in any case, optionally with parameters such as "; charset=utf-8".
bool is_json_content_type(std::string_view value) {
  // Keeps the part before any ';' and drops trailing spaces, so "Application/JSON ; charset=utf-8"
  // becomes "Application/JSON", which matches after lowercasing.
  auto type = value.substr(0, value.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  constexpr std::string_view kJson = "application/json";
  if (type.size() != kJson.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(type[i])) != kJson[i]) return false;
  }
  return true;
}

void send_json(Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

// Gives the page text for statuses the library sets by itself; 413 comes from the body limit, and
// any status not listed, such as 400, gets the unreadable-request text.
std::string_view message_for_status(int status) {
  switch (status) {
    case 404: return texts::kNotFound;
    case 405: return texts::kMethodNotAllowed;
    case 413: return texts::kTooLarge;
    case 500: return texts::kInternal;
    default: return texts::kUnreadable;
  }
}

}  // namespace

BridgeServer::BridgeServer(const Settings& settings, ScenarioBook& book, Log& log)
    : settings_(settings), book_(book), log_(log), origins_(settings.extra_origins) {
  // The library refuses bodies over 64 KiB with 413, which complete_error() turns into the
  // kTooLarge JSON.
  http_.set_payload_max_length(kMaxBodyBytes);
  // The library's default adds SO_REUSEPORT, which would let a second bridge share the port
  // silently; a taken port must fail the start instead.
  http_.set_socket_options([](socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    // On Windows SO_REUSEADDR would let a second bridge take the port over; this refuses it.
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  });
  // screen() runs before routing on every request; returning Handled ends the request with the
  // answer screen() wrote.
  http_.set_pre_routing_handler([this](const Request& req, Response& res) { return screen(req, res); });
  const httplib::Server::Handler dispatch = [this](const Request& req, Response& res) { handle(req, res); };
  // Every path goes through one dispatcher so that unknown paths and wrong methods get JSON too.
  http_.Get(".*", dispatch).Post(".*", dispatch).Put(".*", dispatch).Patch(".*", dispatch);
  http_.Delete(".*", dispatch).Options(".*", dispatch);
  http_.set_error_handler([this](const Request& req, Response& res) { complete_error(req, res); });
  // An exception thrown in a handler becomes a 500 with the generic text; only "internal error" is
  // logged, not the exception.
  http_.set_exception_handler([this](const Request& req, Response& res, std::exception_ptr) {
    refuse(req, res, 500, texts::kInternal, "internal error");
  });
}

shell::Result<int> BridgeServer::bind(int port) {
  // With port 0 the system chooses and the chosen port is returned; a non-positive result counts
  // as failure, as does false from bind_to_port.
  if (port == 0) {
    const int bound = http_.bind_to_any_port(kListenAddress);
    if (bound > 0) return bound;
  } else if (http_.bind_to_port(kListenAddress, port)) {
    return port;
  }
  return shell::make_error(texts::cannot_listen(port));
}

bool BridgeServer::run() { return http_.listen_after_bind(); }

// Runs before any route: who may ask at all.
HandlerResponse BridgeServer::screen(const Request& req, Response& res) {
  // Set on every answer, refusals included, because Access-Control-Allow-Origin depends on Origin,
  // so caches must keep answers for different origins apart.
  res.set_header("Vary", "Origin");
  // A request without Host passes; one whose Host is not loopback is refused before any route is
  // looked up.
  if (req.has_header("Host") && !is_loopback_host(req.get_header_value("Host"))) {
    refuse(req, res, 403, texts::kForeignHost, "Host " + printable(req.get_header_value("Host")) + " is not loopback");
    return HandlerResponse::Handled;
  }
  const Route* route = find_route(req.path);
  // Control requests must come from a loopback peer and carry no Origin at all; they get no CORS
  // headers.
  if (route != nullptr && route->access == Access::Control) {
    // Browsers always send Origin on a cross-origin request and on every POST: none may steer.
    if (!is_loopback_address(req.remote_addr) || req.has_header("Origin")) {
      refuse(req, res, 403, texts::kControlLocalOnly, "control is for local tools, not browsers or other hosts");
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }
  // Page routes and unknown paths accept a request without Origin, such as one from curl, or one
  // whose Origin the policy allows.
  if (req.has_header("Origin") && !origins_.allows(req.get_header_value("Origin"))) {
    refuse(req, res, 403, texts::kForeignOrigin, "origin not allowed");
    return HandlerResponse::Handled;
  }
  // Added here so the header is present whatever handle() later answers, including 404 and 405.
  allow_origin(req, res);
  return HandlerResponse::Unhandled;
}

void BridgeServer::allow_origin(const Request& req, Response& res) const {
  if (!req.has_header("Origin")) return;
  const auto origin = req.get_header_value("Origin");
  const Route* route = find_route(req.path);
  // Unknown paths get the header too, so a page from an allowed origin can read the 404 JSON;
  // control paths do not get it here.
  if (origins_.allows(origin) && (route == nullptr || route->access == Access::Page)) {
    res.set_header("Access-Control-Allow-Origin", origin);
  }
}

void BridgeServer::handle(const Request& req, Response& res) {
  const Route* route = find_route(req.path);
  if (route == nullptr) return refuse(req, res, 404, texts::kNotFound, "no such path");
  // OPTIONS is handled before the method check because no route lists it; each known route answers
  // it with 204.
  if (req.method == "OPTIONS") return answer_options(req, res, route->methods, route->access == Access::Page);
  if (!allows_method(*route, req.method)) {
    res.set_header("Allow", std::string(route->methods) + ", OPTIONS");
    return refuse(req, res, 405, texts::kMethodNotAllowed, "method not allowed here");
  }
  if (route->path == "/status") return serve_status(res);
  if (route->path == "/pair") return pair(req, res);
  // Only the control route reaches this point; POST switches the scenario, while GET or HEAD lists
  // the scenarios.
  if (req.method == "POST") return switch_scenario(req, res);
  show_scenario(res);
}

// A CORS preflight from an allowed origin (foreign ones were refused in screen()), or a plain OPTIONS.
void BridgeServer::answer_options(const Request& req, Response& res, std::string_view methods, bool page) {
  res.set_header("Allow", std::string(methods) + ", OPTIONS");
  // Preflight headers go only to page routes carrying Origin and Access-Control-Request-Method;
  // Max-Age lets a browser reuse the preflight for 600 seconds.
  if (page && req.has_header("Origin") && req.has_header("Access-Control-Request-Method")) {
    res.set_header("Access-Control-Allow-Methods", std::string(methods));
    res.set_header("Access-Control-Allow-Headers", "content-type");
    res.set_header("Access-Control-Max-Age", "600");
  }
  res.status = 204;
}

void BridgeServer::serve_status(Response& res) {
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  // current_document() returns text that is already serialised, so it is sent as is rather than
  // through send_json().
  res.set_content(book_.current_document(), "application/json; charset=utf-8");
}

void BridgeServer::pair(const Request& req, Response& res) {
  auto body = json_body(req, res);
  if (!body) return;
  auto code = body->find("code");
  // Checks run in order: a missing or non-string code, then a code that is not six digits (both
  // 400), then a mismatch with the configured code (403).
  if (code == body->end() || !code->is_string()) return refuse(req, res, 400, texts::kCodeMissing, "no code string");
  if (!is_pairing_code(code->get_ref<const std::string&>())) {
    return refuse(req, res, 400, texts::kCodeFormat, "code is not six ASCII digits");
  }
  if (code->get_ref<const std::string&>() != settings_.code) {
    return refuse(req, res, 403, texts::kWrongCode, "wrong pairing code");
  }
  // A right code answers 200 either way; complete_pairing() returns a name only when the current
  // document asked for pairing, otherwise the log notes that nothing changed.
  if (auto from = book_.complete_pairing()) {
    log_.out(texts::paired(*from, kPairedScenario));
  } else {
    log_.out(texts::paired_already(book_.current_name()));
  }
  send_json(res, 200, {{"ok", true}});
}

void BridgeServer::show_scenario(Response& res) {
  send_json(res, 200, {{"ok", true}, {"current", book_.current_name()}, {"scenarios", book_.names()}});
}

void BridgeServer::switch_scenario(const Request& req, Response& res) {
  auto body = json_body(req, res);
  if (!body) return;
  auto name = body->find("name");
  if (name == body->end() || !name->is_string()) return refuse(req, res, 400, texts::kScenarioMissing, "no name string");
  const auto& wanted = name->get_ref<const std::string&>();
  // select() returns the previous name for the log line; an unknown name leaves the current
  // scenario unchanged, and the 404 lists the known names.
  auto from = book_.select(wanted);
  if (!from) {
    return refuse(req, res, 404, texts::kScenarioUnknown, "unknown scenario " + printable(wanted),
                  {{"scenarios", book_.names()}});
  }
  log_.out(texts::switched(*from, wanted));
  send_json(res, 200, {{"ok", true}, {"current", wanted}});
}

std::optional<nlohmann::json> BridgeServer::json_body(const Request& req, Response& res) {
  // A missing Content-Type reads as an empty string and gets the same 415 as any other type that
  // is not JSON.
  if (!is_json_content_type(req.get_header_value("Content-Type"))) {
    refuse(req, res, 415, texts::kNotJsonContentType, "Content-Type is not application/json");
    return std::nullopt;
  }
  auto body = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    refuse(req, res, 400, texts::kNotJson, "body is not JSON");
    return std::nullopt;
  }
  if (!body.is_object()) {
    refuse(req, res, 400, texts::kNotObject, "body is not a JSON object");
    return std::nullopt;
  }
  return body;
}

void BridgeServer::refuse(const Request& req, Response& res, int status, std::string_view message,
                          std::string_view why, nlohmann::json extra) {
  log_.err(texts::refused(printable(req.method, 16), printable(req.path), printable(req.remote_addr, 64),
                          printable(req.get_header_value("Origin")), why));
  // ok and error are written into extra last, so a caller's members cannot replace them; the
  // unknown-scenario refusal, for example, sends ok:false, error and its scenarios list.
  extra["ok"] = false;
  extra["error"] = message;
  send_json(res, status, extra);
}

// Errors that the library answers by itself (a body too large, a request it cannot read) get the
// same JSON and, for an allowed origin, the CORS headers so that the page can read them.
void BridgeServer::complete_error(const Request& req, Response& res) {
  // A response that already has a body, such as one refuse() wrote, is left as it is.
  if (!res.body.empty()) return;
  // Vary and the allow-origin header are added only when screen() has not already set them.
  if (!res.has_header("Vary")) res.set_header("Vary", "Origin");
  if (!res.has_header("Access-Control-Allow-Origin")) allow_origin(req, res);
  const int status = res.status;
  refuse(req, res, status, message_for_status(status), "HTTP " + std::to_string(status));
}

}  // namespace devbridge
