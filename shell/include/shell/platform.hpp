#pragma once
// What a platform (GTK/WebKitGTK on Linux, Win32/WebView2 on Windows; a fake in unit tests)
// gives the portable core.
// One thread rule: the platform's objects (windows, menu items, tray icons) are used on the
// user-interface thread, and so is everything here unless it says otherwise. Another thread
// goes through Platform::run_and_wait.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/recent_log.hpp"
#include "shell/result.hpp"

namespace shell {

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  // Minimized, the window stays in the dock, the task bar and Alt+Tab without covering
  // anything; a hidden window is shown so. A platform without it says so.
  virtual Result<void> minimize() { return make_error("this platform cannot minimize a window"); }
  // False while hidden; a minimized window counts as visible.
  virtual Result<bool> is_visible() { return make_error("this platform cannot tell whether a window is visible"); }
  // On the screen for the owner to see: shown, and not minimized.
  virtual bool is_shown() const = 0;
  // Runs script in the window's page; used to answer command calls and send events.
  virtual void eval(std::string script) = 0;
  // Takes the window off the screen for good once the loop has ended; the object stays valid.
  virtual void destroy() {}
};

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual std::string id() const = 0;
  virtual std::string text() const = 0;
  virtual bool enabled() const = 0;
  virtual Result<void> set_text(const std::string& text) = 0;
};

struct Menu {
  std::vector<std::shared_ptr<MenuItem>> items;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual std::string id() const = 0;
  // A platform without one of these says so.
  virtual Result<void> set_icon(const Image& icon) {
    (void)icon;
    return make_error("this platform cannot change the tray icon");
  }
  // The same picture at several sizes, smallest first, for desktops that draw the icon larger
  // than 16 pixels (HiDPI). A platform that shows one picture takes the one nearest 32 pixels.
  virtual Result<void> set_icon_sizes(const std::vector<Image>& sizes) {
    const Image* nearest = nearest_image(sizes, 32);
    if (nearest == nullptr) return make_error("no picture for the tray icon");
    return set_icon(*nearest);
  }
  // The text shown when the pointer rests on the icon; empty for none.
  virtual Result<void> set_tooltip(const std::string& text) {
    (void)text;
    return make_error("this platform has no tray tooltip");
  }
  // A desktop notification on behalf of the icon; each one replaces the one before. A click
  // on it reaches TrayCallbacks::on_notification_click.
  virtual Result<void> notify(const std::string& title, const std::string& body) {
    (void)title;
    (void)body;
    return make_error("this platform has no notifications");
  }
  // What shows the icon now, in a word or two for support; empty while no tray host shows it.
  virtual std::string shown_by() const { return {}; }
  // Whether the desktop shows the icon at all: some have no tray (GNOME as it comes). Unknown
  // (nullopt) while the desktop has not yet had the time to take it.
  virtual std::optional<bool> icon_shown() const { return true; }
};

struct TrayCallbacks {
  std::function<void(const std::string& menu_id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_tray_event;
  std::function<void()> on_notification_click;
  // The desktop came to show the icon, or stopped showing it (see TrayIcon::icon_shown).
  std::function<void(bool shown)> on_icon_shown;
};

struct TraySpec {
  std::string id;
  Image icon;
  // The same picture at more sizes, for trays that draw it larger; may be empty.
  std::vector<Image> icon_sizes;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
};

// A page's call on the command channel. `respond` takes the JSON text of the answer and
// may be called once, from any thread.
struct PageMessage {
  std::string window;
  std::string text;  // the JSON text the page posted: {"command": name, "args": {...}}
  std::function<void(std::string answer)> respond;
};

struct LoopCallbacks {
  std::function<void()> on_ready;
  std::function<void(int code)> on_exit_requested;
  std::function<void(const std::string& window, WindowEvent&)> on_window_event;
  std::function<void(const PageMessage&)> on_page_message;
  std::function<void(std::vector<std::string> args, std::string cwd)> on_handover;
};

// How a single-instance claim came out.
enum class InstanceRole { Primary, HandedOver };

// The status and the line a program ends with when it cannot be built: no display, no single
// instance, no web view.
inline constexpr int kFailedBuildStatus = 101;
std::string failed_build_line(std::string_view product_name, std::string_view reason);

// The part every platform shares: how the program ends, the window registry, the folders, the
// log, and the entry points through which the toolkit's events reach the program. A backend
// fills in the loop, post, and the window, menu and tray primitives below.
class Platform {
 public:
  Platform(AppConfig config, const Result<std::filesystem::path>& executable);
  virtual ~Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Opens what the platform cannot run without (the display), before any facility starts; an
  // error fails the build of the application.
  virtual Result<void> open_display() { return {}; }

  // In the self-check an update runs: loads what the program cannot start without (Windows: the
  // web view's loader beside it), shows nothing and starts nothing. An error fails the check.
  virtual Result<void> self_check() { return {}; }

  // Claims the per-user single instance. A second copy passes its arguments and working
  // directory to the running one and gets HandedOver back.
  virtual Result<InstanceRole> claim_single_instance(const std::vector<std::string>& args) = 0;

  // Runs the event loop until an exit request has been handled; returns its exit code.
  int run(LoopCallbacks callbacks);
  // Frees the windows and the toolkit's objects once the loop has ended, on the user-interface
  // thread; the platform still logs, and posts nothing that would run.
  void close();
  // Asks the loop to end with `code`; the first request wins. False when the loop is not
  // running (the request cannot be delivered). Any thread. Virtual so that a test can watch.
  virtual bool request_exit(int code);
  // Queues fn on the user-interface thread. Any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn on the user-interface thread and returns when it has run. Any thread.
  void run_and_wait(std::function<void()> fn);
  // Whether the caller is on the user-interface thread. Any thread.
  virtual bool on_ui_thread() const = 0;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config);
  std::shared_ptr<Window> find_window(std::string_view label) const;

  virtual Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                             bool enabled) = 0;
  virtual Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) = 0;
  virtual Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec, TrayCallbacks callbacks) = 0;

  // The folder the program's resources (bridge/, icons) are installed in: the program's own.
  Result<std::filesystem::path> resource_dir() const;
  // The per-user cache folder of the application. Any thread.
  Result<std::filesystem::path> cache_dir();
  // One line on standard error, also kept in the recent log. Any thread.
  void log(std::string_view line);
  // The last lines logged, for support; in memory only. Any thread.
  std::vector<LoggedLine> recent_log() const { return recent_log_.lines(); }

  const AppConfig& config() const { return config_; }

  // What the platform's windows, views and loop hand to the program, on the user-interface
  // thread. A page message that comes before the loop runs is answered "not ready".
  void deliver_page_message(const PageMessage& message);
  void deliver_window_event(const std::string& window, WindowEvent& event);
  void deliver_handover(std::vector<std::string> args, std::string cwd);
  // For what fails once the loop runs but belongs to building the application (the web view):
  // the same line and status as a failed build, after the exit request has been handled.
  void end_as_failed_build(const std::string& reason);

 protected:
  // Runs the toolkit's loop until quit_loop; the loop starts the program with deliver_ready.
  virtual void run_loop() = 0;
  // Ends the loop; on the user-interface thread, once the exit request has been handled.
  virtual void quit_loop() = 0;
  virtual Result<std::shared_ptr<Window>> make_window(const WindowConfig& config) = 0;
  // Frees the toolkit's own objects, after the windows; see close().
  virtual void release() {}
  // Where the user's caches go; the application's folder is made inside it.
  virtual Result<std::filesystem::path> user_cache_folder() = 0;
  // Writes one line where the platform's log goes (standard error). Any thread.
  virtual void write_log(std::string_view line) = 0;

  void deliver_ready();
  // The exit request, delivered without asking whether the loop runs (see request_exit).
  bool deliver_exit_request(int code);
  // The session is ending and the process may be ended any moment: the exit is handled now.
  void exit_now(int code);
  bool loop_running() const { return running_; }
  int exit_code() const { return exit_code_; }
  // A test platform points its resources elsewhere, or nowhere.
  void set_resource_dir(const Result<std::filesystem::path>& folder);

 private:
  void finish_exit(int code);

  AppConfig config_;
  std::filesystem::path resource_dir_;
  std::string resource_error_;
  LoopCallbacks callbacks_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  std::atomic<bool> running_{false};
  std::atomic<bool> exiting_{false};
  bool exit_handled_ = false;
  int exit_code_ = 0;
  RecentLog recent_log_;
};

// The platform this build runs on (GTK/WebKitGTK on Linux, Win32 on Windows); its resource
// folder is the one of `executable`, the running program read at start (running_executable).
std::unique_ptr<Platform> make_platform(const AppConfig& config, Result<std::filesystem::path> executable);

// The program's arguments as UTF-8, program name first (Windows reads its own command line:
// main's argv there is in the legacy code page).
std::vector<std::string> program_arguments(int argc, char** argv);

// Tells the person at the computer why the program cannot start, after the reason went to
// standard error. A windowed Windows program's standard error reaches nobody, so there it is a
// message box, and this returns once it is closed; Linux sessions keep standard error.
void show_fatal_error(std::string_view title, std::string_view reason);

// The file name of a program of this platform ("<name>.exe" on Windows).
std::string executable_name(std::string_view name);

// The system the program runs on, in one line for support: the Linux distribution and desktop,
// or the Windows version and build.
std::string system_description();

}  // namespace shell
