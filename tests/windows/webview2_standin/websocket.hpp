#pragma once
// A WebSocket client over Winsock, just enough for the browser's DevTools endpoint on loopback:
// the HTTP upgrade, masked text frames out, text frames (fragmented or not), pings and close in.

#include <winsock2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace standin {

// The body of GET http://host:port/path, or nothing.
std::optional<std::string> http_get(const std::string& host, int port, const std::string& path);

class WebSocket {
 public:
  // Opens ws://host:port/path; on failure gives nothing and says why in `error`.
  static std::unique_ptr<WebSocket> open(const std::string& host, int port, const std::string& path,
                                         std::string& error);
  ~WebSocket();

  // Any thread.
  bool send_text(const std::string& text);
  // Blocks for the next whole text message; nothing once the connection is over.
  std::optional<std::string> receive();
  // Ends the connection; a receive() in progress returns.
  void shutdown();

 private:
  explicit WebSocket(SOCKET s) : socket_(s) {}
  bool send_frame(unsigned char opcode, const std::string& payload);
  bool read_exact(void* into, size_t n);

  SOCKET socket_;
  std::mutex send_mutex_;
  std::string pending_;  // bytes read past the upgrade answer
};

}  // namespace standin
