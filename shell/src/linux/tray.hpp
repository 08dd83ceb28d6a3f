#pragma once
// The Linux tray icon: a StatusNotifierItem with its dbusmenu while a StatusNotifierWatcher is
// on the session bus, the legacy XEmbed icon while none is, switching whenever the watcher comes
// or goes. It also finds out whether the desktop really shows it: a watcher without a host
// draws nothing, and neither does an XEmbed icon that no tray takes in (GNOME, Wayland).
// Everything here runs on the GTK main thread (the default main context), except
// MenuItem::set_text, which may be called from any thread.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/dbusmenu.hpp"
#include "linux/sni_item.hpp"
#include "linux/tray_menu.hpp"
#include "shell/platform.hpp"
#include "shell/result.hpp"

namespace shell::os {

enum class TrayMode {
  Waiting,         // exported on the bus, not yet known whether a watcher is there
  StatusNotifier,  // registered with the watcher
  Legacy,          // the XEmbed icon is shown
  Hidden,          // no watcher and no legacy icon could be made
};

class LegacyIcon {
 public:
  virtual ~LegacyIcon() = default;
  virtual void set_visible(bool visible) = 0;
  // One picture at several sizes, smallest first.
  virtual void set_icon(const std::vector<Image>& sizes) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  // Taken in by a tray, and so on the screen.
  virtual bool embedded() const = 0;
};

// `on_embedding` runs whenever the icon is taken in by a tray or let go.
using LegacyIconFactory = std::function<Result<std::unique_ptr<LegacyIcon>>(std::function<void()> on_embedding)>;

struct TrayParts {
  GDBusConnection* connection = nullptr;  // the session bus; null when there is none
  TraySpec spec;                          // without its menu: the items are the menu
  std::string item_id;                    // what hosts know the item by: the application id
  std::string title;                      // the name hosts list it under
  // How long an icon may take to be shown before the desktop counts as showing none: panels
  // start beside the programs started at login.
  std::chrono::milliseconds shown_grace{5000};
  // What to do with the token a host passes before a click so that our window may come up.
  std::function<void(const std::string& token)> use_activation_token;
  TrayMenuItems items;
  TrayCallbacks callbacks;
  LegacyIconFactory make_legacy_icon;
  std::function<void(int x, int y)> popup_menu;  // for hosts that ask the item to show its menu
  std::function<void(std::string_view line)> log;
  std::function<void(TrayMode mode)> on_mode;
};

class LinuxTray : public TrayIcon {
 public:
  static constexpr const char* kMenuPath = "/MenuBar";
  static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

  // Main thread only, as is everything the object does.
  static Result<std::shared_ptr<LinuxTray>> create(TrayParts parts);
  ~LinuxTray() override;
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  std::string id() const override { return parts_.spec.id; }
  // Both the item on the bus and the legacy icon, made now or later, follow.
  Result<void> set_icon(const Image& icon) override;
  Result<void> set_icon_sizes(const std::vector<Image>& sizes) override;
  Result<void> set_tooltip(const std::string& text) override;
  // Through the default GApplication, which hands it to the desktop's notification service;
  // an error when the session has none.
  Result<void> notify(const std::string& title, const std::string& body) override;
  // "StatusNotifierItem" or "XEmbed", by the mode; empty while waiting, hidden or not shown.
  std::string shown_by() const override;
  std::optional<bool> icon_shown() const override { return shown_; }
  TrayMode mode() const { return mode_; }
  // The name the item is registered under with the watcher.
  const std::string& bus_name() const { return bus_name_; }

 private:
  explicit LinuxTray(TrayParts parts);

  Result<void> export_on_bus();
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* name, const gchar* owner,
                                  gpointer user_data);
  static void on_watcher_vanished(GDBusConnection* connection, const gchar* name, gpointer user_data);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer user_data);
  static void on_host_signal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* signal, GVariant* parameters, gpointer user_data);
  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer user_data);
  static gboolean on_grace_over(gpointer user_data);
  void register_with_watcher();
  void ask_for_host();
  void use_status_notifier();
  void use_legacy();
  void set_mode(TrayMode mode);
  bool shown_now() const;
  void recheck_shown();
  void report_shown(bool shown);
  void log(std::string_view line) const;
  std::string click_action() const;

  TrayParts parts_;
  std::vector<Image> icons_;  // smallest first
  std::string tooltip_;
  GApplication* notifying_app_ = nullptr;  // where our click action was added
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<LegacyIcon> legacy_;
  std::string bus_name_;
  bool owns_bus_name_ = false;
  guint watch_id_ = 0;
  guint host_signals_ = 0;
  bool host_ = false;  // the watcher has a host that draws the items
  guint grace_source_ = 0;
  std::optional<bool> shown_;
  GCancellable* cancellable_;
  unsigned generation_ = 0;  // bumped whenever the watcher comes or goes
  TrayMode mode_ = TrayMode::Waiting;
};

// The platform's tray: the item on the session bus with the legacy icon behind it, listed by
// the application's id and product name. `platform` must outlive the icon. Fails when the
// session bus cannot be used and there is no display for the legacy icon either, or when the
// menu holds items of another platform.
Result<std::shared_ptr<TrayIcon>> make_tray(Platform& platform, const AppConfig& config, TraySpec spec,
                                            TrayCallbacks callbacks);

}  // namespace shell::os
