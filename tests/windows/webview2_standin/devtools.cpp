/*
 * Finds the browser's DevTools endpoint in an environment variable and connects to it over a
 * WebSocket. connect asks /json/version for the debugger address and opens the socket; start then
 * launches a reader thread that posts each incoming message to the user-interface thread, where
 * dispatch runs it. Replies are matched to callers by id through waiting_, guarded by mutex_.
 * ended_ marks the end of the connection, so later calls are answered with an error and are not
 * sent.
 */
#include "devtools.hpp"

#include <windows.h>

#include "ui_thread.hpp"

namespace standin {

std::optional<Endpoint> devtools_endpoint() {
  char value[256];
  const DWORD n = GetEnvironmentVariableA("WEBVIEW2_STANDIN_DEVTOOLS", value, sizeof value);
  // Zero means the variable is unset or empty. A result of 256 or more is the size needed, so a
  // value that does not fit is rejected.
  if (n == 0 || n >= sizeof value) return std::nullopt;
  const std::string text(value, n);
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  Endpoint e{text.substr(0, colon), std::atoi(text.c_str() + colon + 1)};
  // The browser is the harness's, on this computer only.
  if (e.port <= 0 || (e.host != "127.0.0.1" && e.host != "localhost")) return std::nullopt;
  return e;
}

std::optional<Json> browser_version(const Endpoint& endpoint) {
  auto body = http_get(endpoint.host, endpoint.port, "/json/version");
  if (!body) return std::nullopt;
  // Parsing without exceptions: text that is not JSON yields a discarded value, which fails
  // is_object.
  Json parsed = Json::parse(*body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("webSocketDebuggerUrl")) return std::nullopt;
  return parsed;
}

std::shared_ptr<DevTools> DevTools::connect(const Endpoint& endpoint, std::string& error) {
  auto version = browser_version(endpoint);
  if (!version) {
    error = "no browser answers on " + endpoint.host + ":" + std::to_string(endpoint.port);
    return nullptr;
  }
  const std::string url = (*version)["webSocketDebuggerUrl"].get<std::string>();
  const auto path_at = url.find('/', url.find("//") + 2);
  if (path_at == std::string::npos) {
    error = "the browser named no DevTools address";
    return nullptr;
  }
  auto socket = WebSocket::open(endpoint.host, endpoint.port, url.substr(path_at), error);
  if (!socket) return nullptr;
  // Built with new because the constructor is private and make_shared cannot reach it.
  return std::shared_ptr<DevTools>(new DevTools(std::move(socket)));
}

DevTools::~DevTools() {
  // Shutting the socket down first makes receive return nothing, so the reader loop ends before
  // the join.
  socket_->shutdown();
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, so on the reader thread it is detached.
      reader_.detach();
    } else {
      reader_.join();
    }
  }
}

void DevTools::start(Event on_event, std::function<void()> on_closed) {
  on_event_ = std::move(on_event);
  on_closed_ = std::move(on_closed);
  // The reader holds only a weak pointer, so it does not keep the object alive; each posted task
  // locks it on the user-interface thread and does nothing if it is gone.
  std::weak_ptr<DevTools> weak = shared_from_this();
  WebSocket* socket = socket_.get();
  auto* ended = &ended_;
  reader_ = std::thread([weak, socket, ended] {
    for (;;) {
      auto text = socket->receive();
      if (!text) break;
      ui::post([weak, text = std::move(*text)] {
        if (auto self = weak.lock()) self->dispatch(text);
      });
    }
    *ended = true;
    ui::post([weak] {
      auto self = weak.lock();
      if (!self) return;
      // Nothing will answer any more: every waiting caller hears so.
      std::map<long long, Answer> waiting;
      {
        std::lock_guard lock(self->mutex_);
        // Taken out under the lock and answered outside it, so an answer may call call() again
        // without locking the non-recursive mutex twice.
        waiting.swap(self->waiting_);
      }
      const Json error{{"message", "the browser closed the connection"}};
      for (auto& [id, answer] : waiting) answer(Json::object(), &error);
      if (self->on_closed_) self->on_closed_();
    });
  });
}

void DevTools::call(const std::string& method, Json params, const std::string& session, Answer answer) {
  Json message{{"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  {
    std::lock_guard lock(mutex_);
    // Ids run 1, 2, 3 and so on. The id, the ended_ check and the registration share one locked
    // block, so no answer is stored after the waiting list has been emptied.
    const long long id = next_id_++;
    message["id"] = id;
    if (ended_) {
      if (answer) {
        ui::post([answer = std::move(answer)] {
          const Json error{{"message", "the browser closed the connection"}};
          answer(Json::object(), &error);
        });
      }
      return;
    }
    // Without an answer nothing is stored, and dispatch drops the reply when its id is not found.
    if (answer) waiting_[id] = std::move(answer);
  }
  // Sent outside the lock; invalid UTF-8 in strings is replaced rather than throwing.
  socket_->send_text(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void DevTools::close() { socket_->shutdown(); }

void DevTools::dispatch(const std::string& text) {
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  // A message with an id is a reply; one without is an event.
  if (message.contains("id")) {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      auto found = waiting_.find(message["id"].get<long long>());
      if (found == waiting_.end()) return;
      answer = std::move(found->second);
      waiting_.erase(found);
    }
    static const Json empty = Json::object();
    // A missing result becomes an empty object; the error pointer is non-null only when the reply
    // carries one.
    const Json& result = message.contains("result") ? message["result"] : empty;
    answer(result, message.contains("error") ? &message["error"] : nullptr);
    return;
  }
  if (!message.contains("method") || !on_event_) return;
  on_event_(message["method"].get<std::string>(), message.value("params", Json::object()),
            message.value("sessionId", std::string()));
}

}  // namespace standin
