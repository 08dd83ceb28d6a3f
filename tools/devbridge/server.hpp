#pragma once
// The dev bridge's HTTP side: /status and /pair for the page, /__control/scenario for developers
// and tests, with the cross-origin rules a loopback service needs.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "access.hpp"
#include "log.hpp"
#include "scenario_book.hpp"
#include "settings.hpp"
#include "shell/result.hpp"

namespace devbridge {

inline constexpr const char* kListenAddress = "127.0.0.1";
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

class BridgeServer {
 public:
  BridgeServer(const Settings& settings, ScenarioBook& book, Log& log);
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1 on `port` (0: any free port) and gives the port bound.
  shell::Result<int> bind(int port);
  // Serves until the process ends; false when listening failed.
  bool run();

 private:
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
  void handle(const httplib::Request& req, httplib::Response& res);
  void answer_options(const httplib::Request& req, httplib::Response& res, std::string_view methods, bool page);
  void serve_status(httplib::Response& res);
  void pair(const httplib::Request& req, httplib::Response& res);
  void show_scenario(httplib::Response& res);
  void switch_scenario(const httplib::Request& req, httplib::Response& res);
  void complete_error(const httplib::Request& req, httplib::Response& res);

  // Parses a JSON object body, answering the request itself when it is not one.
  std::optional<nlohmann::json> json_body(const httplib::Request& req, httplib::Response& res);
  void refuse(const httplib::Request& req, httplib::Response& res, int status, std::string_view message,
              std::string_view why, nlohmann::json extra = nlohmann::json::object());
  void allow_origin(const httplib::Request& req, httplib::Response& res) const;

  const Settings& settings_;
  ScenarioBook& book_;
  Log& log_;
  OriginPolicy origins_;
  httplib::Server http_;
};

}  // namespace devbridge
