// libcurl finds its proxy in the usual variables (https_proxy, HTTPS_PROXY, ALL_PROXY, with
// no_proxy for exceptions): a loopback CONNECT proxy (tests/support/connect_proxy.py) carries
// the transfer to the loopback HTTPS server and notes the tunnel; one that wants credentials
// gives the plain Spanish text.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "updater/https.hpp"
#include "updater/texts.hpp"
#include "updater_support.hpp"

// Passed to posix_spawnp so the proxy inherits this process's environment as it is when the proxy
// starts.
extern char** environ;

namespace {

using namespace updater_test;

// Every case first clears all of these, including ones no case sets, so a proxy set in the calling
// shell cannot change the result.
constexpr const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                           "no_proxy",    "NO_PROXY",    "http_proxy"};

// The proxy as a real child process; its two ports once both listen.
class Proxy {
 public:
  // Starts python3 on connect_proxy.py with the log path and two arguments of 0, then reads a
  // first line of the form "ready <port> <port407>".
  explicit Proxy(const fs::path& log) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the pipe's write end, and the child does not keep the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(OSTREL_SOURCE_DIR) + "/tests/support/connect_proxy.py";
    const std::string log_path = log.string();
    std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                               const_cast<char*>(log_path.c_str()), const_cast<char*>("0"), const_cast<char*>("0"),
                               nullptr};
    // posix_spawnp looks up python3 in PATH.
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so fgets gets end of file if the proxy exits
    // without writing anything.
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      throw std::runtime_error("python3 could not start");
    }
    std::FILE* in = fdopen(out[0], "r");
    char line[128] = {};
    const bool ready = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    std::istringstream words(line);
    std::string word;
    // If the line cannot be parsed, word is not "ready" and the constructor throws.
    words >> word >> port_ >> port_407_;
    if (!ready || word != "ready") throw std::runtime_error("the proxy did not start");
  }
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;
  // SIGTERM stops the proxy, and waitpid reaps it so no zombie remains.
  ~Proxy() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  int port_407() const { return port_407_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  int port_407_ = 0;
};

// The variables as a case sets them, and as they were afterwards.
class Environment {
 public:
  // Saves the variables that are set, clears every listed variable, and then sets only the case's
  // pairs.
  explicit Environment(const std::vector<std::pair<std::string, std::string>>& set) {
    for (const char* name : kProxyVariables) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  // Clears whatever the case set, then restores the saved values, so variables that were unset
  // before stay unset.
  ~Environment() {
    for (const char* name : kProxyVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> variables;  // "{port}", "{port407}" replaced
  bool noted;      // the proxy opened a tunnel
  std::string error;  // empty: the body arrived
};

// Each case sets its variables, fetches /hello from the loopback HTTPS server, and checks whether
// the proxy logged a tunnel to the server's port.
TEST(UpdaterProxy, TheUsualProxyVariablesAreHonoured) {
  HttpsServer server;
  server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hola", "text/plain");
  });
  server.start();
  TempDir dir;
  const fs::path log = dir / "proxy.log";
  Proxy proxy(log);
  // The proxy listens on two ports: one that tunnels and one that refuses with a request for
  // credentials.
  const std::string tunnel = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string refusing = "http://127.0.0.1:" + std::to_string(proxy.port_407());
  const Case cases[] = {
      {"https_proxy", {{"https_proxy", tunnel}}, true, ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", tunnel}}, true, ""},
      {"ALL_PROXY", {{"ALL_PROXY", tunnel}}, true, ""},
      {"no_proxy names the server", {{"https_proxy", tunnel}, {"no_proxy", "127.0.0.1"}}, false, ""},
      {"a proxy that wants credentials", {{"https_proxy", refusing}}, false,
       std::string(shell::updater_text::kProxyAuthRequired)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Environment environment(c.variables);
    // The log is cumulative, so the text before the case is remembered and only what was added
    // after it is checked.
    const std::string before = fs::exists(log) ? read_file(log) : "";
    shell::HttpsOptions options;
    // Trusting the test CA lets the server certificate verify both directly and through the
    // tunnel.
    options.ca_file = test_ca().ca_file;
    options.timeout = std::chrono::seconds(30);
    std::string body;
    // The receiver's second member appends each piece that arrives to body; its first member is
    // null.
    shell::HttpsReceiver receiver{nullptr, [&](std::span<const std::uint8_t> piece) -> shell::Result<void> {
                                    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                                    return {};
                                  }};
    auto status = shell::https_get(server.url("/hello"), options, receiver);
    const std::string noted = (fs::exists(log) ? read_file(log) : "").substr(before.size());
    EXPECT_EQ(noted.find("CONNECT 127.0.0.1:" + std::to_string(server.port())) != std::string::npos, c.noted) << noted;
    if (c.error.empty()) {
      ASSERT_TRUE(status.ok()) << status.error().message;
      EXPECT_EQ(body, "hola");
    } else {
      // The refusing proxy must end in the fixed updater text, not in libcurl's own message.
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().message, c.error);
    }
  }
}

}  // namespace
