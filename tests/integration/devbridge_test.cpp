// The dev bridge as the program and the page meet it: the real binary started as a child process
// on a free loopback port, spoken to over real HTTP.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "../../tools/devbridge/access.hpp"
#include "shell/child_process.hpp"

// Walked by SetUp to find the variables of the test process that the bridge would otherwise
// inherit.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Shared by wait_line, wait_stderr_beyond and wait_exit. Each wait returns as soon as its
// condition holds, so the full ten seconds pass only when a check is about to fail.
constexpr auto kPatience = 10s;  // how long a line or an exit may take before the test gives up
// The built bridge binary inside the bundle directory the build defines; every BridgeProcess runs
// this path.
const std::string kBridge = std::string(OSTREL_BUNDLE_DIR) + "/bridge/ostrel-bridge";
// The scenario JSON files in the source tree. Tests read them through scenario_file and use them
// as the expected bodies of /status, so editing a file changes both the bridge's answer and the
// expectation.
const std::filesystem::path kScenarioDir = std::filesystem::path(OSTREL_SOURCE_DIR) / "tools/devbridge/scenarios";

// Variables for the child, on top of the test's own; unset ones are not given.
using Env = std::map<std::string, std::optional<std::string>>;

// The dev bridge as a child of the shell's own child processes, as the program starts it; the
// test waits for its output lines and its end.
class BridgeProcess {
 public:
  // Spawns the child, then starts a reader thread that owns a copy of the child's event receiver;
  // every later wait works on what that thread stores. Throws when the spawn fails.
  explicit BridgeProcess(const Env& env) {
    shell::CommandSpec spec{kBridge, {}, {}, std::nullopt};
    for (const auto& [name, value] : env) {
      // A nullopt entry is skipped, so a case can keep a variable away from the child. Since SetUp
      // removed the test's own OSTREL_ variables, the child then sees that variable unset.
      if (value) spec.env.emplace_back(name, *value);
    }
    auto spawned = children_->spawn(spec);
    // Thrown before reader_ is started, so no thread is left unjoined.
    if (!spawned) throw std::runtime_error("cannot start " + kBridge + ": " + spawned.error().message);
    child_ = std::move(spawned.value().child);
    // child_ is set before the thread starts. The thread runs until recv gives nothing, and the
    // destructor's join waits for that.
    reader_ = std::thread([this, events = spawned.value().events] { read_events(events); });
  }

  // Kills the child only if no termination event has arrived yet, then joins the reader; the join
  // lasts until the ended child's event stream runs dry.
  ~BridgeProcess() {
    if (running()) (void)shell::force_terminate(std::move(child_));
    reader_.join();
  }

  // Waits for a line of stdout (or stderr) holding `text`; gives it back, or nothing.
  std::optional<std::string> wait_line(const std::string& text, bool from_stderr = false) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // The predicate rescans every stored line on each wakeup, so a line that arrived before the
    // call is found at once; when several lines match, the last one is kept. It also stops waiting
    // once the child has ended, because no new lines can come, but lines already stored are still
    // searched in that same pass.
    changed_.wait_for(lock, kPatience, [&] {
      for (const auto& line : from_stderr ? err_lines_ : out_lines_) {
        if (line.find(text) != std::string::npos) found = line;
      }
      return found.has_value() || end_.has_value();
    });
    return found;
  }

  // A baseline for wait_stderr_beyond, read before a request is sent so that the line logged for
  // that request counts as new.
  std::size_t stderr_line_count() {
    std::lock_guard lock(mutex_);
    return err_lines_.size();
  }

  // Waits until stderr has more than `count` lines; false when none came.
  bool wait_stderr_beyond(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The child's end also releases the wait, so the count is checked again afterwards: with count
    // 3 and a child that exits after 3 lines, this returns false instead of waiting out kPatience.
    return changed_.wait_for(lock, kPatience, [&] { return err_lines_.size() > count || end_.has_value(); }) &&
           err_lines_.size() > count;
  }

  // The port from the start line ("listening on http://127.0.0.1:<port>").
  int port() {
    // Waits for the start line; -1 means it did not come within kPatience or the child ended
    // first.
    auto line = wait_line("listening on http://127.0.0.1:");
    if (!line) return -1;
    std::smatch m;
    std::regex_search(*line, m, std::regex(R"(127\.0\.0\.1:(\d+))"));
    return std::stoi(m[1]);
  }

  // The exit status once it ended on its own; nothing when it still runs after kPatience or was signalled.
  std::optional<int> wait_exit() {
    std::unique_lock lock(mutex_);
    // Only a termination event ends this wait; a child still running after kPatience gives
    // nullopt.
    changed_.wait_for(lock, kPatience, [&] { return end_.has_value(); });
    if (!end_) return std::nullopt;
    return end_->code;
  }

  bool running() {
    std::lock_guard lock(mutex_);
    // True until the reader has stored a termination event.
    return !end_.has_value();
  }

 private:
  // Runs on reader_. Each event is stored under the lock and every waiter is woken, so the waits
  // re-run their predicates after each stdout line, each stderr line and the end.
  void read_events(shell::ChildEventReceiver events) {
    while (auto event = events.recv()) {
      std::lock_guard lock(mutex_);
      if (auto* out = std::get_if<shell::ChildStdout>(&*event)) {
        // Each stdout event is kept as one entry; wait_line matches text within an entry, never
        // across entries.
        out_lines_.push_back(out->bytes);
      } else if (auto* err = std::get_if<shell::ChildStderr>(&*event)) {
        err_lines_.push_back(err->bytes);
      } else if (auto* end = std::get_if<shell::ChildTerminated>(&*event)) {
        end_ = *end;
      }
      changed_.notify_all();
    }
  }

  // Declared first, so it exists before the constructor body spawns through it and is destroyed
  // after child_ and the joined reader.
  std::shared_ptr<shell::ChildProcesses> children_ = shell::make_child_processes();
  // Moved into force_terminate by the destructor when the child still runs.
  std::unique_ptr<shell::ChildHandle> child_;
  std::thread reader_;
  // Guards out_lines_, err_lines_ and end_, which the reader thread writes and the test thread
  // reads.
  std::mutex mutex_;
  // Notified after every stored event.
  std::condition_variable changed_;
  std::vector<std::string> out_lines_;
  std::vector<std::string> err_lines_;
  // Empty while the child runs; set once, from its termination event.
  std::optional<shell::ChildTerminated> end_;
};

// The expected document for a scenario name; for example "watched" reads watched.json from
// kScenarioDir. json::parse throws when the file is absent or not JSON.
json scenario_file(const std::string& name) {
  std::ifstream in(kScenarioDir / (name + ".json"));
  return json::parse(in);
}

// Case-insensitive substring test used on header values: "application/json; charset=utf-8"
// contains "APPLICATION/JSON", and "GET, POST" contains "post". The list is not split on commas.
bool contains_token(const std::string& list, const std::string& token) {
  auto lower = [](std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return lower(list).find(lower(token)) != std::string::npos;
}

class DevBridge : public ::testing::Test {
 protected:
  // The bridge inherits the test's variables: the test's own surroundings stay out of them.
  // Done before any bridge or client thread runs.
  void SetUp() override {
    // Names are collected first and unset afterwards, because unsetenv changes the environ array
    // being walked.
    std::vector<std::string> own;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      // Only the name before '=' is kept. Every variable whose name begins with OSTREL_ is
      // dropped, so a developer's own port, code or scenario settings cannot reach the bridge.
      if (entry.starts_with("OSTREL_")) own.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& name : own) unsetenv(name.c_str());
  }

  // Starts the bridge on a free port (unless the test names one) and waits until it listens.
  BridgeProcess& start(Env env = {}) {
    // try_emplace keeps a port the test set. Otherwise "0" lets the system choose, and port() then
    // reads the chosen port from the start line.
    env.try_emplace("OSTREL_DEVBRIDGE_PORT", "0");
    // emplace destroys any bridge from an earlier start first, so a test that calls start in a
    // loop stops the previous child before the next one runs.
    bridge_.emplace(env);
    port_ = bridge_->port();
    // EXPECT rather than ASSERT, because this helper returns a reference. With port -1 the
    // client's requests then fail, and the test's own checks report it.
    EXPECT_GT(port_, 0) << "the bridge did not report a port";
    // A new client for each start, since the port changes with every bridge.
    client_.emplace("127.0.0.1", port_);
    // Both limits are shorter than kPatience, so a hanging request fails before the waits would.
    client_->set_connection_timeout(5s);
    client_->set_read_timeout(5s);
    return *bridge_;
  }

  // Builds the request by hand so tests can use any method, including OPTIONS, PUT and DELETE, and
  // can set Host or Origin themselves.
  httplib::Result send(const std::string& method, const std::string& path, httplib::Headers headers = {},
                       std::string body = {}) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = std::move(headers);
    req.body = std::move(body);
    return client_->send(req);
  }

  httplib::Result post_json(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    // emplace adds to the caller's headers, so an Origin passed in is sent along with the content
    // type.
    headers.emplace("Content-Type", "application/json");
    return send("POST", path, std::move(headers), body);
  }

  json status() {
    auto res = client_->Get("/status");
    // A transport failure, or any status other than 200, gives a null json.
    if (!res || res->status != 200) return json();
    // Parsed without exceptions: a body that is not JSON becomes a discarded value. Like the null
    // above, it compares unequal to every scenario file, so a comparison fails instead of
    // throwing.
    return json::parse(res->body, nullptr, false);
  }

  bool select(const std::string& name) {
    // Switches the scenario through the control endpoint, as a developer's tool would; true only
    // on 200.
    auto res = post_json("/__control/scenario", json{{"name", name}}.dump());
    return res && res->status == 200;
  }

  // Optional so that start can replace the bridge and StartsOnThePortItIsGiven can stop it early;
  // client_ is built only once the port is known.
  std::optional<BridgeProcess> bridge_;
  std::optional<httplib::Client> client_;
  // -1 until start reads a port, and -1 again whenever the start line did not come.
  int port_ = -1;
};

// Error answers are JSON the page can read: ok false and a sentence.
void expect_error_json(const httplib::Result& res, int status) {
  ASSERT_TRUE(res) << "no answer";
  EXPECT_EQ(res->status, status);
  EXPECT_TRUE(contains_token(res->get_header_value("Content-Type"), "application/json"));
  auto body = json::parse(res->body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << res->body;
  // The default of true means a body with no ok field fails this check, just as ok:true does.
  EXPECT_EQ(body.value("ok", true), false);
  ASSERT_TRUE(body.contains("error") && body["error"].is_string()) << res->body;
  // The sentence must be a non-empty string, since it is the part the page shows.
  EXPECT_FALSE(body["error"].get<std::string>().empty());
}

// ---- start, settings and scenarios ----

TEST_F(DevBridge, StartLineSaysWhetherTheShellManagesIt) {
  // Only the value "1" counts as managed: an unset variable and "0" both give the "is not 1" line.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"1", "OSTREL_MANAGED_BY_SHELL=1"},
      {std::nullopt, "OSTREL_MANAGED_BY_SHELL is not 1"},
      {"0", "OSTREL_MANAGED_BY_SHELL is not 1"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    // A fresh bridge for each case; start replaces the previous one.
    auto& bridge = start({{"OSTREL_MANAGED_BY_SHELL", value}});
    // "unpaired" is the scenario a bridge starts with when no scenario variable is set.
    EXPECT_TRUE(bridge.wait_line("scenario \"unpaired\""));
    EXPECT_TRUE(bridge.wait_line(expected));
  }
}

TEST_F(DevBridge, StartsOnThePortItIsGiven) {
  // Ask the system for a free port first, then give it to a bridge explicitly.
  start();
  const int free_port = port_;
  // Stopping the first bridge frees its port so the second can bind it.
  bridge_.reset();
  start({{"OSTREL_DEVBRIDGE_PORT", std::to_string(free_port)}});
  EXPECT_EQ(port_, free_port);
  // The served /status is compared as parsed JSON, so key order and spacing in the file do not
  // matter.
  EXPECT_EQ(status(), scenario_file("unpaired"));
}

TEST_F(DevBridge, ServesEveryShippedScenarioAsWritten) {
  start();
  auto listed = client_->Get("/__control/scenario");
  ASSERT_TRUE(listed);
  // json::parse without a fallback: a listing that is not JSON throws and fails the test.
  auto names = json::parse(listed->body)["scenarios"].get<std::vector<std::string>>();
  std::vector<std::string> files;
  // stem drops the .json extension, so every file in the directory, whatever its content, must
  // appear in the listing.
  for (const auto& entry : std::filesystem::directory_iterator(kScenarioDir)) files.push_back(entry.path().stem());
  // The listing is expected in sorted order, with one name per file and no other names.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(names, files);
  for (const auto& name : files) {
    SCOPED_TRACE(name);
    // ASSERT ends the loop at the first scenario the control endpoint refuses.
    ASSERT_TRUE(select(name));
    auto res = client_->Get("/status");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(contains_token(res->get_header_value("Content-Type"), "application/json"));
    // The body must equal the file exactly: the bridge may not add or drop a field or change a
    // value.
    EXPECT_EQ(json::parse(res->body), scenario_file(name));
  }
}

// Each scenario shows what its name promises (what the page will draw from it).
TEST_F(DevBridge, ScenariosShowWhatTheyAreNamedFor) {
  // A JSON pointer into a scenario file, and the value expected there.
  struct Case {
    std::string name;
    std::string pointer;
    json expected;
  };
  const std::vector<Case> cases = {
      {"unpaired", "/needsPairing", true},
      {"watched", "/cameras/streaming", 4},
      {"no-cameras", "/cameras/total", 0},
      {"camera-detail-missing", "/activeSources", 3},
      {"cameras-unreachable", "/cameras/offline/0/reason", "unreachable"},
      {"cameras-auth", "/cameras/offline/0/reason", "auth"},
      {"cameras-no-frames", "/cameras/offline/0/reason", "no_frames"},
      {"cameras-rtsp-denied", "/cameras/offline/0/reason", "rtsp_denied"},
      {"cloud-lost", "/cloudConnected", false},
      {"equipment-preparing", "/equipment/judgeSetup/phase", "descargando-modelo"},
      {"equipment-setup-failed", "/equipment/judgeSetup/phase", "fallo"},
      {"equipment-engine-broken", "/equipment/localJudge", "averiado"},
      {"equipment-checking", "/equipment/localJudge", "sin-sondear"},
      {"equipment-no-engine", "/equipment/localJudge", "no-instalado"},
      {"equipment-motion-only", "/equipment/objectGate", "sin-modelo"},
      {"equipment-tasks-unseen", "/equipment/stateObservations", 0},
      {"equipment-low-confidence", "/equipment/stateConfidence", 0.42},
      {"equipment-reduced-rate", "/equipment/watchFps", 7.5},
      {"equipment-hot-gpu", "/equipment/gpu/throttling", true},
      {"equipment-unanalysed", "/equipment/cloudFallbacks", 2},
      {"update-request", "/updateRequest/version", "1.5.14"},
  };
  // These checks read the files only; no bridge is started.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json doc = scenario_file(c.name);
    // json::value with a pointer yields the null default when the path is missing, and null fails
    // against every expected value listed here.
    EXPECT_EQ(doc.value(json::json_pointer(c.pointer), json()), c.expected);
    // Every listed scenario must carry the same version, "1.5.13"; a missing version reads as the
    // empty string and fails.
    EXPECT_EQ(doc.value("version", ""), "1.5.13");
  }
  // An unknown reason is expressed by leaving the reason key out of the offline entry.
  EXPECT_FALSE(scenario_file("cameras-unknown")["cameras"]["offline"][0].contains("reason"));
  // Here the camera block is absent altogether, while activeSources, checked above, is 3.
  EXPECT_FALSE(scenario_file("camera-detail-missing").contains("cameras"));
}

TEST_F(DevBridge, ScenarioVariablePicksTheStartScenario) {
  // The scenario variable takes effect at start, with no control request.
  start({{"OSTREL_DEVBRIDGE_SCENARIO", "cloud-lost"}});
  EXPECT_EQ(status(), scenario_file("cloud-lost"));
}

TEST_F(DevBridge, InvalidSettingsStopTheStartWithStatus2) {
  // A leading blank, a value above 65535, a negative port, five digits, letters, non-ASCII bytes
  // where digits belong, an unknown scenario, a non-numeric delay and an exit status above 255 are
  // each refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OSTREL_DEVBRIDGE_PORT", "abc"},
      {"OSTREL_DEVBRIDGE_PORT", "65536"},
      {"OSTREL_DEVBRIDGE_PORT", "-1"},
      {"OSTREL_DEVBRIDGE_PORT", " 8080"},
      {"OSTREL_DEVBRIDGE_CODE", "12345"},
      {"OSTREL_DEVBRIDGE_CODE", "abcdef"},
      {"OSTREL_DEVBRIDGE_CODE", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96"},
      {"OSTREL_DEVBRIDGE_SCENARIO", "nope"},
      {"OSTREL_DEVBRIDGE_EXIT_AFTER_MS", "soon"},
      {"OSTREL_DEVBRIDGE_EXIT_CODE", "256"},
  };
  // Each case sets a valid port of 0 and one bad value, so the bad value alone is what stops the
  // start.
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name + "=" + value);
    Env env{{"OSTREL_DEVBRIDGE_PORT", "0"}};
    env[name] = value;
    // Built directly rather than through start, which would wait for a listening line that never
    // comes.
    BridgeProcess bridge(env);
    // Status 2 marks a refused setting, distinct from the 1 that a failed listen gives.
    EXPECT_EQ(bridge.wait_exit(), 2);
    // The stderr message must name the variable that was refused.
    EXPECT_TRUE(bridge.wait_line(name, /*from_stderr=*/true));
    // The child has already ended at this point, so this returns at once instead of after
    // kPatience.
    EXPECT_FALSE(bridge.wait_line("listening"));
  }
}

TEST_F(DevBridge, PortInUseEndsWithAnError) {
  start();
  // Started directly on the first bridge's port, because start would wait for a listening line
  // that does not come.
  BridgeProcess second({{"OSTREL_DEVBRIDGE_PORT", std::to_string(port_)}});
  // A port that cannot be bound ends the second child with status 1.
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_TRUE(second.wait_line("cannot listen", /*from_stderr=*/true));
  // status() still talks to the first bridge through client_.
  EXPECT_EQ(status(), scenario_file("unpaired"));  // the first one is untouched
}

TEST_F(DevBridge, ExitsAfterTheGivenTimeWithTheGivenStatus) {
  // Each case is a delay in ms, the exit status to set, and the status expected. An unset status
  // gives 1, and a 0 ms delay still ends cleanly with 0.
  const std::vector<std::tuple<std::string, std::optional<std::string>, int>> cases = {
      {"300", "7", 7},
      {"300", std::nullopt, 1},
      {"0", "0", 0},
  };
  for (const auto& [after, code, expected] : cases) {
    SCOPED_TRACE(after + " ms, code " + code.value_or("(unset)"));
    // start waits for the listening line first, so even with a 0 ms delay the bridge must listen
    // before it leaves. A nullopt code keeps the variable unset.
    auto& bridge = start({{"OSTREL_DEVBRIDGE_EXIT_AFTER_MS", after}, {"OSTREL_DEVBRIDGE_EXIT_CODE", code}});
    EXPECT_EQ(bridge.wait_exit(), expected);
    // wait_line also searches lines stored before the end, so the closing line can still be read
    // after the exit.
    EXPECT_TRUE(bridge.wait_line("exiting with status " + std::to_string(expected)));
  }
}

// ---- pairing ----

TEST_F(DevBridge, RightCodePairsAndWrongCodeDoesNot) {
  struct Case {
    std::optional<std::string> configured;
    std::string sent;
    bool pairs;
  };
  // With the variable unset, the code is 123456, and any other six digits are refused. Once a code
  // is configured, 123456 is refused as well.
  const std::vector<Case> cases = {
      {std::nullopt, "123456", true},
      {std::nullopt, "654321", false},
      {std::nullopt, "000000", false},
      {"654321", "654321", true},
      {"654321", "123456", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured.value_or("(default)") + " / " + c.sent);
    // A fresh bridge for each case, always starting unpaired.
    auto& bridge = start({{"OSTREL_DEVBRIDGE_CODE", c.configured}});
    auto res = post_json("/pair", json{{"code", c.sent}}.dump());
    ASSERT_TRUE(res);
    // Parsed before the branch so both outcomes can inspect it; a body that is not JSON becomes a
    // discarded value and fails the comparisons.
    auto body = json::parse(res->body, nullptr, false);
    if (c.pairs) {
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(body, json({{"ok", true}}));
      // A right code moves the bridge from unpaired to the watched scenario.
      EXPECT_EQ(status(), scenario_file("watched"));
      EXPECT_TRUE(bridge.wait_line("paired with the right code"));
    } else {
      // A wrong code gets 403 with the page's sentence, and the scenario stays at unpaired.
      expect_error_json(res, 403);
      EXPECT_EQ(body["error"],
                "El código no es correcto. Revisa el que aparece en tu panel de Ostrel e intenta de nuevo.");
      EXPECT_EQ(status(), scenario_file("unpaired"));
      auto refused = bridge.wait_line("wrong pairing code", /*from_stderr=*/true);
      ASSERT_TRUE(refused);
      // npos means the digits that were sent appear nowhere in the refusal line.
      EXPECT_EQ(refused->find(c.sent), std::string::npos) << "the log must not repeat a code";
    }
  }
}

TEST_F(DevBridge, RightCodeWhenAlreadyPairedKeepsTheScenario) {
  start({{"OSTREL_DEVBRIDGE_SCENARIO", "cameras-auth"}});
  // When the bridge already shows a paired scenario, the right code is answered with ok but keeps
  // that scenario instead of switching to watched.
  auto res = post_json("/pair", R"({"code":"123456"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), json({{"ok", true}}));
  EXPECT_EQ(status(), scenario_file("cameras-auth"));
}

TEST_F(DevBridge, MalformedPairRequestsGetAnErrorAndChangeNothing) {
  struct Case {
    std::string label;
    std::string content_type;
    std::string body;
    int status;
  };
  // 40000 bytes of nesting, still below the size limit, so it must be refused as bad JSON (400)
  // and not as too large.
  const std::string nested = std::string(20000, '[') + std::string(20000, ']');
  // Each case is a content type, a body and the expected status: 415 for any type but JSON, 413
  // for the body of about 100 kB, and 400 for the remaining cases, none of which is exactly
  // {"code": six ASCII digits}.
  const std::vector<Case> cases = {
      // invalid
      {"empty body", "application/json", "", 400},
      {"not JSON", "application/json", "code=123456", 400},
      {"cut short", "application/json", R"({"code":"123456")", 400},
      {"array", "application/json", R"(["123456"])", 400},
      {"bare string", "application/json", R"("123456")", 400},
      {"no code", "application/json", "{}", 400},
      {"code a number", "application/json", R"({"code":123456})", 400},
      {"code null", "application/json", R"({"code":null})", 400},
      {"five digits", "application/json", R"({"code":"12345"})", 400},
      {"seven digits", "application/json", R"({"code":"1234567"})", 400},
      {"blank before", "application/json", R"({"code":" 123456"})", 400},
      {"letter", "application/json", R"({"code":"12a456"})", 400},
      {"form content type", "application/x-www-form-urlencoded", "code=123456", 415},
      // hostile: the right code in a form a browser may send without asking first
      {"right code as text/plain", "text/plain", R"({"code":"123456"})", 415},
      {"Arabic-Indic digits", "application/json", R"({"code":"١٢٣٤٥٦"})", 400},
      {"full-width digits", "application/json", R"({"code":"１２３４５６"})", 400},
      {"NUL inside", "application/json", R"({"code":"123\u0000456"})", 400},
      {"invalid UTF-8", "application/json", "{\"code\":\"12\xff\xfe" "56\"}", 400},
      {"deeply nested", "application/json", nested, 400},
      {"larger than allowed", "application/json", R"({"code":"123456","pad":")" + std::string(100000, 'a') + "\"}", 413},
  };
  // One bridge serves all cases, so each refusal must leave it unpaired and running for the next.
  auto& bridge = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Counted before the request, so the refusal's own log line is the one waited for.
    const auto before = bridge.stderr_line_count();
    auto res = send("POST", "/pair", {{"Content-Type", c.content_type}}, c.body);
    expect_error_json(res, c.status);
    EXPECT_TRUE(bridge.wait_stderr_beyond(before)) << "a refused request is logged on stderr";
    EXPECT_EQ(status(), scenario_file("unpaired"));
  }
  // No body, including the deep nesting and the invalid UTF-8, may end the process.
  EXPECT_TRUE(bridge.running());
}

TEST_F(DevBridge, UnknownPathsAndWrongMethodsGetAnError) {
  // Paths match exactly: a trailing slash and the bare /__control are unknown (404), while a known
  // path with another method gets 405.
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"GET", "/", 404},
      {"GET", "/nope", 404},
      {"GET", "/status/", 404},
      {"GET", "/__control", 404},
      {"GET", "/pair", 405},
      {"POST", "/status", 405},
      {"DELETE", "/status", 405},
      {"PUT", "/pair", 405},
  };
  start();
  for (const auto& [method, path, expected] : cases) {
    SCOPED_TRACE(method + " " + path);
    auto res = send(method, path);
    expect_error_json(res, expected);
    if (expected == 405) {
      // A 405 must name the allowed methods in Allow.
      EXPECT_FALSE(res->get_header_value("Allow").empty());
    }
  }
}

// ---- cross-origin access ----

TEST_F(DevBridge, PreflightFromAnAllowedOriginIsAnsweredAsFetchRequires) {
  // Each case is an origin, a path and the method asked for; the page's own origin is allowed
  // without being listed in the variable.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"ostrel://localhost", "/pair", "POST"},
      {"ostrel://localhost", "/status", "GET"},
      {"http://127.0.0.1:4173", "/pair", "POST"},
      {"http://localhost:4173", "/pair", "POST"},
  };
  // A comma-separated list with a blank after the comma; both entries must be recognised.
  start({{"OSTREL_DEVBRIDGE_ALLOW_ORIGIN", "http://127.0.0.1:4173, http://localhost:4173"}});
  for (const auto& [origin, path, method] : cases) {
    SCOPED_TRACE(origin + " " + path);
    auto res = send("OPTIONS", path,
                    {{"Origin", origin},
                     {"Access-Control-Request-Method", method},
                     {"Access-Control-Request-Headers", "content-type"}});
    ASSERT_TRUE(res);
    // Any 2xx counts as a successful preflight.
    EXPECT_GE(res->status, 200);
    EXPECT_LT(res->status, 300);
    // The exact origin is echoed back, not a wildcard, which is why Vary must name Origin.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_TRUE(contains_token(res->get_header_value("Access-Control-Allow-Methods"), method));
    EXPECT_TRUE(contains_token(res->get_header_value("Access-Control-Allow-Headers"), "content-type"));
    EXPECT_TRUE(contains_token(res->get_header_value("Vary"), "Origin"));
    // Credentials are allowed for no origin.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Credentials"));
  }
}

TEST_F(DevBridge, AllowedOriginCanReadAnswersAndErrors) {
  const std::string origin = "ostrel://localhost";
  start();
  // A plain GET from the page's origin also gets the header.
  auto get = client_->Get("/status", {{"Origin", origin}});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), origin);
  // The page shows the error sentence of a 4xx answer, so those carry the header too.
  auto wrong = post_json("/pair", R"({"code":"000000"})", {{"Origin", origin}});
  expect_error_json(wrong, 403);
  EXPECT_EQ(wrong->get_header_value("Access-Control-Allow-Origin"), origin);
  // A body of 100000 blanks is refused as too large, and the page can still read the refusal.
  auto large = post_json("/pair", std::string(100000, ' '), {{"Origin", origin}});
  expect_error_json(large, 413);
  EXPECT_EQ(large->get_header_value("Access-Control-Allow-Origin"), origin);
  // Sent last, since a right code pairs the bridge.
  auto right = post_json("/pair", R"({"code":"123456"})", {{"Origin", origin}});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->get_header_value("Access-Control-Allow-Origin"), origin);
  EXPECT_EQ(json::parse(right->body), json({{"ok", true}}));
}

TEST_F(DevBridge, ForeignOriginsGetNoCorsHeadersAndCannotPair) {
  // Each one fails an exact match with an allowed origin: another host, the literal null, a suffix
  // after localhost, an added port, another scheme, and another port.
  const std::vector<std::string> origins = {
      "http://evil.example",
      "null",
      "ostrel://localhost.evil.example",
      "ostrel://localhost:1",
      "https://127.0.0.1:4173",  // listed only with http
      "http://127.0.0.1:8080",
  };
  // Only this origin is listed, besides the page's own built-in one.
  auto& bridge = start({{"OSTREL_DEVBRIDGE_ALLOW_ORIGIN", "http://127.0.0.1:4173"}});
  for (const auto& origin : origins) {
    SCOPED_TRACE(origin);
    auto preflight = send("OPTIONS", "/pair", {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
    // Refused preflights are 403 JSON errors without any CORS header.
    expect_error_json(preflight, 403);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Methods"));
    auto get = client_->Get("/status", {{"Origin", origin}});
    expect_error_json(get, 403);
    EXPECT_FALSE(get->has_header("Access-Control-Allow-Origin"));
    // Even the right code is refused from a foreign origin, and the scenario stays unpaired.
    auto pair = post_json("/pair", R"({"code":"123456"})", {{"Origin", origin}});
    expect_error_json(pair, 403);
    EXPECT_EQ(status(), scenario_file("unpaired"));
  }
  // At least one of the refusals is logged on stderr.
  EXPECT_TRUE(bridge.wait_line("origin not allowed", /*from_stderr=*/true));
}

TEST_F(DevBridge, OnlyLoopbackHostNamesAreServed) {
  start();
  const std::string port = std::to_string(port_);
  // Host is compared case-insensitively and the port is optional; a name that only begins with a
  // loopback name is refused.
  const std::vector<std::pair<std::string, int>> cases = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LOCALHOST", 200},
      {"[::1]:" + port, 200},
      {"evil.example", 403},  // a foreign name resolving to 127.0.0.1: DNS rebinding
      {"evil.example:" + port, 403},
      {"127.0.0.1.evil.example", 403},
      {"localhost.evil.example:" + port, 403},
  };
  for (const auto& [host, expected] : cases) {
    SCOPED_TRACE(host);
    auto res = client_->Get("/status", {{"Host", host}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, expected);
  }
}

// Calls the access functions directly, with no process. This is a plain TEST, so the fixture's
// SetUp does not run.
TEST(DevBridgeAccess, LoopbackAddressesAndHostNames) {
  const std::vector<std::pair<std::string, bool>> addresses = {
      {"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false}, {"192.168.1.2", false}, {"::ffff:10.0.0.1", false}, {"::", false},
      {"", false}, {"localhost", false}, {std::string("127.0.0.1\0x", 11), false},
  };
  for (const auto& [address, expected] : addresses) {
    EXPECT_EQ(devbridge::is_loopback_address(address), expected) << address;
  }
  // For hosts, a port needs digits after the colon, a bracketed IPv6 address must be closed and
  // equal ::1 in some spelling, a trailing dot and the hex-integer form are refused, and the
  // 15-byte string with an embedded NUL is refused as a whole.
  const std::vector<std::pair<std::string, bool>> hosts = {
      {"127.0.0.1:8080", true}, {"localhost", true}, {"[::1]", true}, {"[0:0:0:0:0:0:0:1]:8080", true},
      {"127.0.0.1:", false}, {"127.0.0.1:80a", false}, {"[::1", false}, {"[::2]:8080", false},
      {"localhost.:8080", false}, {"0x7f000001", false}, {std::string("127.0.0.1\0.evil", 15), false},
  };
  for (const auto& [host, expected] : hosts) {
    EXPECT_EQ(devbridge::is_loopback_host(host), expected) << host;
  }
}

// ---- the control endpoint ----

TEST_F(DevBridge, ControlSwitchesScenarioAndSaysSo) {
  auto& bridge = start();
  // Any scenario file name works; this one differs from unpaired, so the switch is visible.
  auto res = post_json("/__control/scenario", R"({"name":"equipment-hot-gpu"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(status(), scenario_file("equipment-hot-gpu"));
  // The switch is logged with both the old and the new name.
  EXPECT_TRUE(bridge.wait_line(R"(scenario "unpaired" -> "equipment-hot-gpu")"));
  auto shown = client_->Get("/__control/scenario");
  ASSERT_TRUE(shown);
  // The listing also reports the scenario now in force.
  EXPECT_EQ(json::parse(shown->body)["current"], "equipment-hot-gpu");
}

TEST_F(DevBridge, ControlRefusesBrowsersAndBadRequests) {
  struct Case {
    std::string label;
    std::string method;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  // Expected statuses: 404 for an unknown name; 400 when the name is missing (a "scenario" key
  // does not count), is not a string, or the body is not JSON; 415 for text/plain; 403 whenever an
  // Origin header is present, for POST, OPTIONS and GET alike.
  const std::vector<Case> cases = {
      {"unknown name", "POST", {{"Content-Type", "application/json"}}, R"({"name":"nope"})", 404},
      {"no name", "POST", {{"Content-Type", "application/json"}}, R"({"scenario":"watched"})", 400},
      {"name not a string", "POST", {{"Content-Type", "application/json"}}, R"({"name":["watched"]})", 400},
      {"not JSON", "POST", {{"Content-Type", "application/json"}}, "watched", 400},
      {"text/plain", "POST", {{"Content-Type", "text/plain"}}, R"({"name":"watched"})", 415},
      // hostile: even the page's own origin may not steer the bridge
      {"from the page origin",
       "POST",
       {{"Content-Type", "application/json"}, {"Origin", "ostrel://localhost"}},
       R"({"name":"watched"})",
       403},
      {"from a foreign origin",
       "POST",
       {{"Content-Type", "application/json"}, {"Origin", "http://evil.example"}},
       R"({"name":"watched"})",
       403},
      {"preflight", "OPTIONS", {{"Origin", "ostrel://localhost"}, {"Access-Control-Request-Method", "POST"}}, "", 403},
      {"read from a page", "GET", {{"Origin", "ostrel://localhost"}}, "", 403},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto res = send(c.method, "/__control/scenario", c.headers, c.body);
    expect_error_json(res, c.status);
    // No answer from the control endpoint carries a CORS header, errors included.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    EXPECT_EQ(status(), scenario_file("unpaired"));
  }
  // Sent again to inspect the body, which the loop only checks for the error shape.
  auto unknown = post_json("/__control/scenario", R"({"name":"nope"})");
  ASSERT_TRUE(unknown);
  // The 404 lists the names that would have been accepted.
  EXPECT_TRUE(json::parse(unknown->body)["scenarios"].is_array()) << "the error lists the scenarios";
}

}  // namespace
