#include "websocket.hpp"

#include <ws2tcpip.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace standin {

namespace {

bool winsock_ready() {
  // WSAStartup runs once, on the first call from any thread, and its result is remembered.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET connect_to(const std::string& host, int port) {
  if (!winsock_ready()) return INVALID_SOCKET;
  addrinfo hints{};
  // Only IPv4 addresses are requested.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return INVALID_SOCKET;
  SOCKET s = INVALID_SOCKET;
  // Each resolved address is tried in turn until one connects; the address list is freed either
  // way.
  for (addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  return s;
}

bool send_all(SOCKET s, const char* data, size_t n) {
  while (n > 0) {
    const int sent = send(s, data, static_cast<int>(n), 0);
    // A zero or negative return from send ends the loop as a failure; after a partial send the
    // loop continues from where it stopped.
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// The answer's head (up to the blank line) and what came after it.
bool read_head(SOCKET s, std::string& head, std::string& rest) {
  std::string got;
  char buffer[4096];
  for (;;) {
    // The blank line may arrive split across recv calls, so the search covers everything gathered
    // so far.
    const auto end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = got.substr(0, end);
      rest = got.substr(end + 4);
      return true;
    }
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
}

std::string random_key() {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device random;
  std::string key;
  // 21 random characters plus the fixed suffix make a 24-character key.
  for (int i = 0; i < 21; ++i) key += alphabet[random() % 64];
  return key + "A==";  // 16 bytes in Base64
}

}  // namespace

std::optional<std::string> http_get(const std::string& host, int port, const std::string& path) {
  SOCKET s = connect_to(host, port);
  if (s == INVALID_SOCKET) return std::nullopt;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  std::string head;
  std::string body;
  if (!send_all(s, request.data(), request.size()) || !read_head(s, head, body) ||
      head.find(" 200 ") == std::string::npos) {
    closesocket(s);
    return std::nullopt;
  }
  // The browser keeps the connection open whatever the request asks: read what it announced.
  size_t length = std::string::npos;
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const auto at = lower.find("content-length:"); at != std::string::npos) {
    // 15 is the length of "content-length:". strtoul skips the space after it, so "Content-Length:
    // 42" gives 42.
    length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
  }
  char buffer[4096];
  // With no Content-Length, length stays npos, and reading continues until the peer closes or recv
  // fails.
  while (body.size() < length) {
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    body.append(buffer, static_cast<size_t>(n));
  }
  closesocket(s);
  // Bytes beyond the announced length are cut off.
  if (length != std::string::npos && body.size() > length) body.resize(length);
  return body;
}

std::unique_ptr<WebSocket> WebSocket::open(const std::string& host, int port, const std::string& path,
                                           std::string& error) {
  SOCKET s = connect_to(host, port);
  if (s == INVALID_SOCKET) {
    error = "cannot connect to " + host + ":" + std::to_string(port);
    return nullptr;
  }
  // No Origin header: the browser refuses any origin it was not told to allow.
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + random_key() +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  std::string head;
  std::string rest;
  if (!send_all(s, request.data(), request.size()) || !read_head(s, head, rest) ||
      head.find(" 101 ") == std::string::npos) {
    // The error quotes only the first line of whatever head arrived, which is empty if nothing
    // did.
    error = "the DevTools endpoint refused the WebSocket: " + head.substr(0, head.find("\r\n"));
    closesocket(s);
    return nullptr;
  }
  // Messages are small and many: no Nagle delay.
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  auto socket = std::unique_ptr<WebSocket>(new WebSocket(s));
  // Frame bytes that arrived with the handshake answer are kept for the first receive.
  socket->pending_ = std::move(rest);
  return socket;
}

WebSocket::~WebSocket() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

// Shuts down both directions without closing the handle, so later recv and send calls on it fail;
// the destructor still closes the socket.
void WebSocket::shutdown() { ::shutdown(socket_, SD_BOTH); }

bool WebSocket::send_text(const std::string& text) { return send_frame(0x1, text); }

bool WebSocket::send_frame(unsigned char opcode, const std::string& payload) {
  std::vector<unsigned char> frame;
  frame.push_back(static_cast<unsigned char>(0x80 | opcode));
  const size_t n = payload.size();
  // The mask bit 0x80 is set in the length byte. A 300-byte payload gives 0xFE followed by 0x01
  // 0x2C, and a 70000-byte payload gives 0xFF followed by eight big-endian bytes.
  if (n < 126) {
    frame.push_back(static_cast<unsigned char>(0x80 | n));
  } else if (n < 65536) {
    frame.push_back(0x80 | 126);
    frame.push_back(static_cast<unsigned char>(n >> 8));
    frame.push_back(static_cast<unsigned char>(n));
  } else {
    frame.push_back(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<unsigned char>(n >> shift));
  }
  // Each thread has its own generator, so masking happens outside the lock and only the send
  // itself is serialised.
  static thread_local std::mt19937 random{std::random_device{}()};
  unsigned char mask[4];
  for (auto& m : mask) m = static_cast<unsigned char>(random());
  frame.insert(frame.end(), mask, mask + 4);
  for (size_t i = 0; i < n; ++i) frame.push_back(static_cast<unsigned char>(payload[i]) ^ mask[i % 4]);
  std::lock_guard lock(send_mutex_);
  return send_all(socket_, reinterpret_cast<const char*>(frame.data()), frame.size());
}

bool WebSocket::read_exact(void* into, size_t n) {
  auto* out = static_cast<char*>(into);
  // Buffered bytes are used first: with 3 bytes pending and n = 10, 3 come from pending_ and 7
  // from recv.
  const size_t from_pending = std::min(n, pending_.size());
  std::memcpy(out, pending_.data(), from_pending);
  pending_.erase(0, from_pending);
  out += from_pending;
  n -= from_pending;
  while (n > 0) {
    // Each recv asks for at most 1 MiB, so the count always fits the int that recv takes.
    const int got = recv(socket_, out, static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<std::string> WebSocket::receive() {
  std::string message;
  for (;;) {
    unsigned char head[2];
    if (!read_exact(head, 2)) return std::nullopt;
    const bool fin = (head[0] & 0x80) != 0;
    const unsigned char opcode = head[0] & 0x0F;
    uint64_t length = head[1] & 0x7F;
    // 126 means a 16-bit length follows and 127 means a 64-bit one, both big-endian.
    if (length == 126 || length == 127) {
      unsigned char more[8];
      const size_t bytes = length == 126 ? 2 : 8;
      if (!read_exact(more, bytes)) return std::nullopt;
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = (length << 8) | more[i];
    }
    unsigned char mask[4] = {};
    const bool masked = (head[1] & 0x80) != 0;
    if (masked && !read_exact(mask, 4)) return std::nullopt;
    std::string payload(static_cast<size_t>(length), '\0');
    if (length > 0 && !read_exact(payload.data(), payload.size())) return std::nullopt;
    if (masked) {
      for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    switch (opcode) {
      case 0x8:  // close
        // The close is echoed with an empty payload before giving up, and the result of that send
        // is not checked.
        send_frame(0x8, "");
        return std::nullopt;
      case 0x9:  // ping
        // A ping is answered with a pong carrying the same payload, and reading continues, even
        // between fragments of one message.
        send_frame(0xA, payload);
        continue;
      case 0xA:  // pong
        continue;
      default:
        // Text, binary and continuation frames all add to the message, which is returned at the
        // first frame with FIN set.
        message += payload;
        if (fin) return message;
    }
  }
}

}  // namespace standin
