#pragma once
// One HTTPS GET through the updater's client, the body kept whole: for tests of the client.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "updater/https.hpp"

namespace test_fetch {

struct Fetched {
  shell::Result<long> status = shell::Error{"not run"};
  std::string body;
};

inline Fetched fetch(const std::string& url, const std::filesystem::path& ca, std::chrono::milliseconds timeout) {
  Fetched f;
  shell::HttpsOptions options;
  options.ca_file = ca;
  options.timeout = timeout;
  shell::HttpsReceiver receiver;
  receiver.on_data = [&](std::span<const std::uint8_t> piece) -> shell::Result<void> {
    f.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  };
  f.status = shell::https_get(url, options, receiver);
  return f;
}

}  // namespace test_fetch
