#pragma once
// One connection to the browser's DevTools endpoint (WEBVIEW2_STANDIN_DEVTOOLS, 127.0.0.1:<port>).
// A reader thread takes the browser's messages off the socket; answers and events are handled on
// the user-interface thread, one at a time, through its message loop.

#include <atomic>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "json.hpp"
#include "websocket.hpp"

namespace standin {

struct Endpoint {
  std::string host;
  int port = 0;
};

// The endpoint the harness named, or nothing.
std::optional<Endpoint> devtools_endpoint();
// The browser's /json/version answer, or nothing when it cannot be reached.
std::optional<Json> browser_version(const Endpoint& endpoint);

class DevTools : public std::enable_shared_from_this<DevTools> {
 public:
  using Answer = std::function<void(const Json& result, const Json* error)>;
  using Event = std::function<void(const std::string& method, const Json& params, const std::string& session)>;

  // Connects (blocking: call it off the user-interface thread). Events and the end of the
  // connection go to `on_event` and `on_closed` on the user-interface thread.
  static std::shared_ptr<DevTools> connect(const Endpoint& endpoint, std::string& error);
  ~DevTools();

  void start(Event on_event, std::function<void()> on_closed);
  // Sends a command; `answer` runs on the user-interface thread. Any thread.
  void call(const std::string& method, Json params = Json::object(), const std::string& session = "",
            Answer answer = {});
  void close();

 private:
  explicit DevTools(std::unique_ptr<WebSocket> socket) : socket_(std::move(socket)) {}
  void dispatch(const std::string& text);

  std::unique_ptr<WebSocket> socket_;
  std::thread reader_;
  std::mutex mutex_;
  std::atomic<bool> ended_{false};
  long long next_id_ = 1;
  std::map<long long, Answer> waiting_;  // between call() and the answer's arrival
  Event on_event_;
  std::function<void()> on_closed_;
};

}  // namespace standin
