// How long kill_sidecar takes to stop a bridge with many descendants, and how many of them
// still run when it returns. The supervisor runs as in the program: the real child-process
// facility, the system clock and threads; only the window system is left out.
//
//   bench-kill-tree [--runs N] [--size N] [--fixture PATH]
// prints one JSON object per run: {"ms": …, "descendants": …, "survivors": …}

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/child_process.hpp"
#include "supervisor.hpp"

namespace {

using namespace std::chrono_literals;

// A platform without windows: resources from a given folder, log lines kept for waiting on.
class HeadlessPlatform : public shell::Platform {
 public:
  explicit HeadlessPlatform(const std::filesystem::path& resources)
      : shell::Platform(shell::AppConfig{}, resources / "program"), resources_(resources) {}


  shell::Result<shell::InstanceRole> claim_single_instance(const std::vector<std::string>&) override {
    return shell::InstanceRole::Primary;
  }
  void post(std::function<void()> fn) override { fn(); }
  bool on_ui_thread() const override { return true; }
  shell::Result<std::shared_ptr<shell::MenuItem>> create_menu_item(const std::string&, const std::string&,
                                                                   bool) override {
    return shell::make_error("no menus here");
  }
  shell::Result<std::shared_ptr<shell::Menu>> create_menu(std::vector<std::shared_ptr<shell::MenuItem>>) override {
    return shell::make_error("no menus here");
  }
  shell::Result<std::shared_ptr<shell::TrayIcon>> create_tray(shell::TraySpec, shell::TrayCallbacks) override {
    return shell::make_error("no tray here");
  }
 protected:
  void run_loop() override {}
  void quit_loop() override {}
  shell::Result<std::shared_ptr<shell::Window>> make_window(const shell::WindowConfig&) override {
    return shell::make_error("no windows here");
  }
  shell::Result<std::filesystem::path> user_cache_folder() override { return resources_ / "cache"; }
  // Kept for wait_for rather than written out.
  void write_log(std::string_view line) override {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    }
    changed_.notify_all();
  }

 public:
  // Waits until a line starting with `prefix` was logged.
  bool wait_for(const std::string& prefix, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_) {
        if (l.starts_with(prefix)) return true;
      }
      return false;
    });
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::filesystem::path resources_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Running: it exists and is not a zombie waiting to be reaped.
bool is_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return false;
  const char state = text[paren + 2];
  return state != 'Z' && state != 'X';
}

struct Options {
  int runs = 10;
  int size = 50;
  std::filesystem::path fixture;
};

Options parse(int argc, char** argv) {
  Options o;
  o.fixture = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-sidecar-tree";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--runs") o.runs = std::atoi(argv[i + 1]);
    if (name == "--size") o.size = std::atoi(argv[i + 1]);
    if (name == "--fixture") o.fixture = argv[i + 1];
  }
  return o;
}

bool one_run(const Options& o, int number) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("ostrel-bench-kill-" + std::to_string(getpid()) + "-" + std::to_string(number));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "bridge");
  std::filesystem::create_symlink(o.fixture, dir / "bridge" / "ostrel-bridge");

  auto owned = std::make_unique<HeadlessPlatform>(dir);
  HeadlessPlatform* platform = owned.get();
  shell::Builder builder;
  builder.facility(shell::make_child_processes());
  builder.manage(std::make_shared<ostrel::SidecarState>());
  auto built = builder.build(shell::AppConfig{}, {}, std::move(owned));
  if (!built) {
    std::fprintf(stderr, "bench-kill-tree: %s\n", built.error().message.c_str());
    return false;
  }
  const shell::AppHandle app = built.value().handle();

  ostrel::spawn_sidecar(app);
  if (!platform->wait_for("[bridge] ready", 60s)) {
    std::fprintf(stderr, "bench-kill-tree: the stand-in bridge never got its %d descendants running\n", o.size);
    ostrel::kill_sidecar(app);
    return false;
  }
  std::vector<pid_t> pids;
  for (const auto& line : platform->lines()) {
    if (line.starts_with("[bridge] pid ")) pids.push_back(static_cast<pid_t>(std::stol(line.substr(13))));
  }

  const auto start = std::chrono::steady_clock::now();
  ostrel::kill_sidecar(app);
  const auto stop = std::chrono::steady_clock::now();

  int survivors = 0;
  for (pid_t pid : pids) {
    if (is_running(pid)) ++survivors;
  }
  const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
  std::printf("{\"ms\": %.3f, \"descendants\": %zu, \"survivors\": %d}\n", ms, pids.size(), survivors);
  std::fflush(stdout);

  // Nothing of a run may linger into the next one.
  for (pid_t pid : pids) {
    if (is_running(pid)) kill(pid, SIGKILL);
  }
  platform->wait_for("[ostrel] sidecar terminated", 10s);
  std::filesystem::remove_all(dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  setenv("BENCH_TREE_SIZE", std::to_string(o.size).c_str(), 1);
  for (int r = 0; r < o.runs; ++r) {
    if (!one_run(o, r)) return 1;
  }
  return 0;
}
