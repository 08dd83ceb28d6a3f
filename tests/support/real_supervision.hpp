#pragma once
// The bridge supervisor with the real child-process facility, for the supervisor tests of both
// platforms: a resource folder of its own whose bridge is the given program, and an application
// built on the fake platform, whose log the tests read.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app.hpp"
#include "shell/child_process.hpp"
#include "shell/platform.hpp"
#include "supervisor.hpp"
#include "support/eventually.hpp"
#include "support/fake_platform.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace testing_support {

class RealSupervision {
 public:
  using Lines = std::vector<std::string>;

  // `bridge`: the program placed as bridge/ostrel-bridge (empty: no bridge file at all).
  explicit RealSupervision(const std::filesystem::path& bridge,
                           ostrel::SupervisorRuntime runtime = ostrel::SupervisorRuntime::system()) {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel-supervision-" + std::to_string(process_id()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_ / "bridge");
    if (!bridge.empty()) place(bridge);
    auto platform = std::make_unique<FakePlatform>();
    platform->use_resources(dir_);
    platform_ = platform.get();
    shell::Builder builder;
    builder.facility(shell::make_child_processes());
    builder.manage(std::make_shared<ostrel::SidecarState>(std::move(runtime)));
    auto built = builder.build(shell::AppConfig{}, {}, std::move(platform));
    EXPECT_TRUE(built);
    app = built.value().handle();
  }
  RealSupervision(const RealSupervision&) = delete;
  RealSupervision& operator=(const RealSupervision&) = delete;
  ~RealSupervision() {
    ostrel::kill_sidecar(app);
    // On Windows the ended bridge's file may stay locked a moment.
    eventually([&] {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
      return !std::filesystem::exists(dir_);
    }, std::chrono::seconds(5), std::chrono::milliseconds(100));
  }

  std::filesystem::path bridge_path() const {
    return dir_ / "bridge" / shell::executable_name("ostrel-bridge");
  }
  Lines logs() const { return platform_->log_lines(); }
  Lines starting_with(const std::string& prefix) const {
    Lines found;
    for (const auto& line : logs()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
  std::size_t count(const std::string& prefix) const { return starting_with(prefix).size(); }
  bool wait_for(const std::string& prefix, std::size_t n = 1,
                std::chrono::seconds limit = std::chrono::seconds(20)) const {
    return eventually([&] { return count(prefix) >= n; }, limit);
  }
  // The processes a bridge fixture reported with "pid <n>" lines.
  std::vector<std::uint32_t> reported_pids() const {
    std::vector<std::uint32_t> pids;
    for (const auto& line : starting_with("[bridge] pid ")) {
      pids.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(13))));
    }
    return pids;
  }

  shell::AppHandle app;

 private:
#ifdef _WIN32
  static unsigned long process_id() { return GetCurrentProcessId(); }
  // A copy: links need a privilege on Windows.
  void place(const std::filesystem::path& program) { std::filesystem::copy_file(program, bridge_path()); }
#else
  static long process_id() { return static_cast<long>(getpid()); }
  // A link, so that the running bridge's file is the fixture itself.
  void place(const std::filesystem::path& program) { std::filesystem::create_symlink(program, bridge_path()); }
#endif

  std::filesystem::path dir_;
  FakePlatform* platform_ = nullptr;
};

}  // namespace testing_support
