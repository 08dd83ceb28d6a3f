#pragma once
// What a platform (GTK/WebKitGTK on Linux, Win32/WebView2 on Windows; a fake in unit tests)
// gives the portable core.
// Everything here is called on the user-interface thread unless it says otherwise.

#include <filesystem>
#include <functional>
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
};

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual std::string id() const = 0;
  virtual std::string text() const = 0;
  virtual bool enabled() const = 0;
  // Safe from any thread: the change is carried out on the user-interface thread and the
  // caller waits for it.
  virtual Result<void> set_text(const std::string& text) = 0;
};

struct Menu {
  std::vector<std::shared_ptr<MenuItem>> items;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual std::string id() const = 0;
  // The rest is on the user-interface thread. A platform without one of them says so.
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

class Platform {
 public:
  virtual ~Platform() = default;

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
  virtual int run(LoopCallbacks callbacks) = 0;
  // Frees the toolkit's objects once the loop has ended, on the user-interface thread; the
  // platform still logs, and posts nothing that would run.
  virtual void close() {}
  // False when the loop is not running (the request cannot be delivered). Any thread.
  virtual bool request_exit(int code) = 0;
  // Queues fn on the user-interface thread. Any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn on the user-interface thread and returns when it has run. Any thread.
  virtual void run_and_wait(std::function<void()> fn) = 0;

  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;

  virtual Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                             bool enabled) = 0;
  virtual Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) = 0;
  virtual Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec, TrayCallbacks callbacks) = 0;

  // The folder the program's resources (bridge/, icons) are installed in.
  virtual Result<std::filesystem::path> resource_dir() = 0;
  // The per-user cache folder of the application. Any thread.
  virtual Result<std::filesystem::path> cache_dir() = 0;
  // One line on standard error, also kept in the recent log. Any thread.
  void log(std::string_view line) {
    recent_log_.add(line);
    write_log(line);
  }

  // The last lines logged, for support; in memory only. Any thread.
  std::vector<LoggedLine> recent_log() const { return recent_log_.lines(); }

 protected:
  // Writes one line where the platform's log goes (standard error). Any thread.
  virtual void write_log(std::string_view line) = 0;

 private:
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
