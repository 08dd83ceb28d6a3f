/*
 * make_tray gathers the session bus, the menu items, a GTK popup built on first use and a factory
 * for the XEmbed icon into TrayParts. LinuxTray::create checks the pictures, exports the item and
 * its menu, and falls back to the legacy icon when the bus is unusable. From then on, the watcher
 * appearing or vanishing, host signals and asynchronous replies drive use_status_notifier and
 * use_legacy, which change mode_. Each change runs recheck_shown, which reports "shown" at once
 * but "not shown" only after a grace timer. Asynchronous calls carry a Registration so that
 * answers from an earlier watcher are dropped, and the shared cancellable makes answers that
 * arrive after destruction return early.
 */
#include "linux/tray.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "linux/activation.hpp"
#include "linux/glib_refs.hpp"
#include "linux/notification_service.hpp"
#include "linux/pixbuf.hpp"
#include "linux/xembed_icon.hpp"

namespace shell::os {

namespace {

// Allocated on the heap for each asynchronous call and freed by that call's callback; generation
// is the value of generation_ when the call was sent.
struct Registration {
  class LinuxTray* tray;
  unsigned generation;
};

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The picture and its other sizes, smallest first, one per size.
std::vector<Image> icons_of(const TraySpec& spec) {
  std::vector<Image> icons = spec.icon_sizes;
  // Example: icon_sizes 32 and 16 wide with a main icon 24 wide give 16, 24, 32. A main icon 16
  // wide is left out because a 16-wide size is already listed. The stable sort keeps the listed
  // order among equal widths.
  const bool have_size = std::any_of(icons.begin(), icons.end(), [&](const Image& i) { return i.width == spec.icon.width; });
  if (!have_size) icons.push_back(spec.icon);
  std::stable_sort(icons.begin(), icons.end(), [](const Image& a, const Image& b) { return a.width < b.width; });
  return icons;
}

}  // namespace

Result<std::shared_ptr<TrayIcon>> make_tray(Platform& platform, const AppConfig& config, TraySpec spec,
                                            TrayCallbacks callbacks) {
  // A menu that cannot be converted fails the call before the bus is touched.
  auto items = tray_menu_items(spec.menu);
  if (!items) return items.error();
  spec.menu.reset();  // from here on the typed items are the menu

  TrayParts parts;
  GError* error = nullptr;
  // A missing session bus is only logged, and create then falls back to the legacy icon.
  parts.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (parts.connection == nullptr) {
    platform.log(glib_error("unable to reach the session bus for the tray icon", error).message);
  }
  // This lambda and the popup each copy the items before they are moved into parts.items below, so
  // the order of these statements matters.
  parts.make_legacy_icon = [spec, items = items.value(), callbacks](std::function<void()> on_embedding) {
    return make_xembed_icon(spec, items, callbacks, std::move(on_embedding));
  };
  // Made on first use: most hosts read the menu over the bus and never ask for it.
  auto popup = std::make_shared<std::unique_ptr<GtkTrayMenu>>();
  // The shared pointer lets every copy of this function build and reuse one menu. Without a
  // display, the function does nothing.
  parts.popup_menu = [popup, items = items.value(), callbacks](int x, int y) {
    if (!have_display()) return;
    if (!*popup) {
      *popup = std::make_unique<GtkTrayMenu>(items, [callbacks](const std::string& id) {
        if (callbacks.on_menu_event) callbacks.on_menu_event(id);
      });
    }
    (*popup)->popup_at(x, y);
  };
  // Every line is given the configured prefix. platform is captured by reference.
  parts.log = [&platform, log_prefix = config.log_prefix](std::string_view line) {
    platform.log(log_prefix + std::string(line));
  };
  parts.item_id = config.identifier;
  parts.title = config.product_name;
  parts.use_activation_token = use_activation_token;
  parts.spec = std::move(spec);
  parts.items = std::move(items.value());
  parts.callbacks = std::move(callbacks);

  // g_bus_get_sync gave make_tray a reference and the constructor adds another, so the unref below
  // leaves the tray as the only holder. The pointer is saved first because parts is moved into
  // create.
  GDBusConnection* bus = parts.connection;
  auto tray = LinuxTray::create(std::move(parts));
  if (bus != nullptr) g_object_unref(bus);  // the tray took its own reference
  if (!tray) return tray.error();
  return std::shared_ptr<TrayIcon>(std::move(tray.value()));
}

Result<std::shared_ptr<LinuxTray>> LinuxTray::create(TrayParts parts) {
  // Every picture is checked before anything is exported, so a bad size leaves nothing on the bus.
  if (!valid_image(parts.spec.icon)) return make_error("the tray icon's image is empty or malformed");
  for (const auto& size : parts.spec.icon_sizes) {
    if (!valid_image(size)) return make_error("a size of the tray icon's image is empty or malformed");
  }

  std::shared_ptr<LinuxTray> tray(new LinuxTray(std::move(parts)));
  if (tray->parts_.connection != nullptr) {
    // A failed export drops whatever was made of the menu and the item and clears the connection,
    // so the check below falls through to the legacy icon.
    if (auto exported = tray->export_on_bus(); !exported) {
      tray->log("unable to put the tray icon on the session bus: " + exported.error().message);
      tray->menu_.reset();
      tray->item_.reset();
      g_clear_object(&tray->parts_.connection);
    }
  }
  if (tray->parts_.connection == nullptr) {
    tray->use_legacy();
    // use_legacy sets Hidden when the factory is missing or fails.
    if (tray->mode_ != TrayMode::Legacy) return make_error("no session bus and no display for the tray icon");
  }
  // shown_ is still unset here, so unless the icon is already shown this starts the grace timer.
  tray->recheck_shown();
  return tray;
}

LinuxTray::LinuxTray(TrayParts parts)
    : parts_(std::move(parts)), icons_(icons_of(parts_.spec)), cancellable_(g_cancellable_new()) {
  // This reference is released at the end of the destructor.
  if (parts_.connection != nullptr) g_object_ref(parts_.connection);
}

LinuxTray::~LinuxTray() {
  // The timer, the signal subscription, the notification action and the name watch go first, so
  // that no callback reaches a half-destroyed object. Cancelling makes pending calls finish with
  // G_IO_ERROR_CANCELLED, and their callbacks return on that before touching the tray. The
  // connection is released last, after the bus objects and the ReleaseName call.
  if (grace_source_ != 0) g_source_remove(grace_source_);
  if (host_signals_ != 0) g_dbus_connection_signal_unsubscribe(parts_.connection, host_signals_);
  if (notifying_app_ != nullptr) {
    g_action_map_remove_action(G_ACTION_MAP(notifying_app_), click_action().c_str());
    g_object_unref(notifying_app_);
  }
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  item_.reset();
  menu_.reset();
  if (owns_bus_name_) {
    // Sent without waiting for a reply.
    g_dbus_connection_call(parts_.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           -1, nullptr, nullptr, nullptr);
  }
  legacy_.reset();
  g_clear_object(&parts_.connection);
}

Result<void> LinuxTray::export_on_bus() {
  GDBusConnection* connection = parts_.connection;
  // The menu is exported first. If the item then fails, create resets both.
  auto menu = DbusMenu::export_on(connection, kMenuPath, parts_.items, [this](const std::string& item_id) {
    if (parts_.callbacks.on_menu_event) parts_.callbacks.on_menu_event(item_id);
  });
  if (!menu) return menu.error();
  menu_ = std::move(menu.value());

  SniProperties properties;
  properties.id = parts_.item_id;
  properties.title = parts_.title;
  properties.icons = icons_;
  properties.menu_path = kMenuPath;
  properties.item_is_menu = parts_.spec.menu_on_left_click;
  SniEvents events;
  // These callbacks capture this. They are held by item_, which the tray owns.
  events.on_event = [this](const TrayIconEvent& event) {
    if (parts_.callbacks.on_tray_event) parts_.callbacks.on_tray_event(event);
  };
  events.on_context_menu = [this](int x, int y) {
    if (parts_.popup_menu) parts_.popup_menu(x, y);
  };
  events.on_activation_token = [this](const std::string& token) {
    if (parts_.use_activation_token) parts_.use_activation_token(token);
  };
  auto item = StatusNotifierItem::export_on(connection, std::move(properties), std::move(events));
  if (!item) return item.error();
  item_ = std::move(item.value());

  // The name hosts know us by; a second icon in this process takes the next number.
  static std::atomic<unsigned> counter{0};
  // Example: the first icon of process 4321 asks for org.kde.StatusNotifierItem-4321-1, and a
  // second icon asks for org.kde.StatusNotifierItem-4321-2.
  const std::string wanted =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  GError* error = nullptr;
  // The RequestName flag that makes the request fail instead of waiting in line for the name.
  constexpr guint32 kDoNotQueue = 4;
  const VariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", wanted.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &error));
  // answer stays 0 when the call fails, which counts as not owning the name.
  guint32 answer = 0;
  if (reply) {
    g_variant_get(reply.get(), "(u)", &answer);
  } else {
    log(glib_error("unable to own " + wanted, error).message);
  }
  constexpr guint32 kPrimaryOwner = 1;
  owns_bus_name_ = answer == kPrimaryOwner;
  // Watchers also take a unique name, so an item still registers without its well-known one.
  const char* unique = g_dbus_connection_get_unique_name(connection);
  // Example: when another connection holds the wanted name, bus_name_ becomes this connection's
  // unique name, such as :1.42.
  bus_name_ = owns_bus_name_ ? wanted : (unique != nullptr ? unique : "");

  // Both signals of the watcher's hosts; the sender is whoever owns the watcher's name then.
  host_signals_ = g_dbus_connection_signal_subscribe(connection, kWatcherName, kWatcherName, nullptr, kWatcherPath,
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &LinuxTray::on_host_signal,
                                                     this, nullptr);
  // GIO reports the watcher's presence or absence soon after watching starts, so the mode leaves
  // Waiting through one of the two handlers below.
  watch_id_ = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &LinuxTray::on_watcher_appeared, &LinuxTray::on_watcher_vanished,
                                             this, nullptr);
  return {};
}

void LinuxTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer user_data) {
  auto* self = static_cast<LinuxTray*>(user_data);
  // Bumping the generation makes answers to calls sent to the previous watcher stale.
  ++self->generation_;
  self->register_with_watcher();
}

void LinuxTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer user_data) {
  auto* self = static_cast<LinuxTray*>(user_data);
  ++self->generation_;
  // host_ is cleared so that a later StatusNotifier mode waits for ask_for_host instead of
  // trusting the old host.
  self->host_ = false;
  self->use_legacy();
}

void LinuxTray::register_with_watcher() {
  // Registers bus_name_, which is the well-known name when it is owned and the unique name
  // otherwise.
  g_dbus_connection_call(parts_.connection, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &LinuxTray::on_registered,
                         new Registration{this, generation_});
}

void LinuxTray::on_registered(GObject* source, GAsyncResult* result, gpointer user_data) {
  // Owned here so that every return path frees it, the cancelled one included.
  std::unique_ptr<Registration> registration(static_cast<Registration*>(user_data));
  GError* error = nullptr;
  const VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  ErrorPtr failure(error);
  if (failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the tray is gone
  LinuxTray* self = registration->tray;
  // The watcher came or went since; its answer is stale.
  if (registration->generation != self->generation_) return;
  if (failure) {
    // release() passes the error on to glib_error so that failure does not free it as well.
    self->log(glib_error("unable to register the tray icon with the watcher", failure.release()).message);
    self->use_legacy();
    return;
  }
  // Success only switches the mode. Whether anything is drawn is settled by ask_for_host.
  self->use_status_notifier();
}

void LinuxTray::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant*, gpointer user_data) {
  auto* self = static_cast<LinuxTray*>(user_data);
  // A new host counts as shown at once. A host leaving is not taken to mean that no host remains
  // until the watcher has been asked.
  if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) {
    self->host_ = true;
    self->recheck_shown();
  } else if (g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) {
    self->ask_for_host();  // another host may still be there
  }
}

void LinuxTray::ask_for_host() {
  // Reads the watcher's IsStatusNotifierHostRegistered property through the standard Properties
  // interface. The reply is a (v) that normally holds a boolean.
  g_dbus_connection_call(parts_.connection, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &LinuxTray::on_host_answer,
                         new Registration{this, generation_});
}

void LinuxTray::on_host_answer(GObject* source, GAsyncResult* result, gpointer user_data) {
  std::unique_ptr<Registration> asked(static_cast<Registration*>(user_data));
  GError* error = nullptr;
  const VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  ErrorPtr failure(error);
  if (failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the tray is gone
  LinuxTray* self = asked->tray;
  if (asked->generation != self->generation_) return;
  // A watcher that cannot say is taken at its word that items are shown, as before hosts were asked.
  bool host = true;
  if (reply) {
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const VariantPtr value(boxed);
    // A boxed value of any other type leaves host true.
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value.get());
  }
  self->host_ = host;
  self->recheck_shown();
}

void LinuxTray::use_status_notifier() {
  // The legacy icon is only hidden, not destroyed, so use_legacy can show it again if the watcher
  // goes.
  if (legacy_) legacy_->set_visible(false);
  set_mode(TrayMode::StatusNotifier);
  ask_for_host();
}

void LinuxTray::use_legacy() {
  // The legacy icon is made once, at the first fallback. A failed attempt is logged and tried
  // again at the next fallback.
  if (!legacy_ && parts_.make_legacy_icon) {
    // Each change in embedding rechecks whether the icon is shown.
    auto made = parts_.make_legacy_icon([this] { recheck_shown(); });
    if (made) {
      legacy_ = std::move(made.value());
    } else {
      log("unable to show the legacy tray icon: " + made.error().message);
    }
  }
  if (legacy_) {
    // Made from the first picture; the page may have changed it since.
    legacy_->set_icon(icons_);
    legacy_->set_tooltip(tooltip_);
    legacy_->set_visible(true);
    // The mode is Legacy even before a tray embeds the icon, because shown_now also requires
    // embedded().
    set_mode(TrayMode::Legacy);
  } else {
    set_mode(TrayMode::Hidden);
  }
}

std::string LinuxTray::shown_by() const {
  // An item no host shows, or an XEmbed icon no tray took in, shows nothing.
  if (shown_ != true) return {};
  switch (mode_) {
    case TrayMode::StatusNotifier:
      return "StatusNotifierItem";
    case TrayMode::Legacy:
      return "XEmbed";
    case TrayMode::Waiting:
    case TrayMode::Hidden:
      break;
  }
  return {};
}

void LinuxTray::set_mode(TrayMode mode) {
  // Setting the current mode again does nothing, so on_mode sees each change once.
  if (mode_ == mode) return;
  mode_ = mode;
  if (parts_.on_mode) parts_.on_mode(mode);
  recheck_shown();
}

bool LinuxTray::shown_now() const {
  // Waiting and Hidden never count as shown.
  return (mode_ == TrayMode::StatusNotifier && host_) || (mode_ == TrayMode::Legacy && legacy_ && legacy_->embedded());
}

// Shown counts at once; not shown only once it has lasted the grace time, so that a panel still
// starting, or a watcher making way for the legacy icon, is not taken for a desktop without one.
void LinuxTray::recheck_shown() {
  if (shown_now()) {
    if (grace_source_ != 0) g_source_remove(std::exchange(grace_source_, 0));
    report_shown(true);
    return;
  }
  // Example with the default 5000 ms grace: at start nothing is shown, so a timer starts, and a
  // host registering 2 s later removes the timer and reports true. A pending timer is not
  // restarted, and once false has been reported no new timer starts until the icon has been shown
  // again.
  if (shown_ == false || grace_source_ != 0) return;
  grace_source_ = g_timeout_add(static_cast<guint>(parts_.shown_grace.count()), &LinuxTray::on_grace_over, this);
}

gboolean LinuxTray::on_grace_over(gpointer user_data) {
  auto* self = static_cast<LinuxTray*>(user_data);
  // The id is cleared first because returning G_SOURCE_REMOVE already removes the source, so the
  // destructor must not remove it again.
  self->grace_source_ = 0;
  if (!self->shown_now()) self->report_shown(false);
  return G_SOURCE_REMOVE;
}

void LinuxTray::report_shown(bool shown) {
  // on_icon_shown hears only changes.
  if (shown_ == shown) return;
  shown_ = shown;
  if (parts_.callbacks.on_icon_shown) parts_.callbacks.on_icon_shown(shown);
}

Result<void> LinuxTray::set_icon(const Image& icon) { return set_icon_sizes({icon}); }

Result<void> LinuxTray::set_icon_sizes(const std::vector<Image>& sizes) {
  // All sizes are checked before any state changes, so a rejected call leaves the icons as they
  // were.
  if (sizes.empty()) return make_error("the tray icon's image is empty or malformed");
  for (const auto& size : sizes) {
    if (!valid_image(size)) return make_error("the tray icon's image is empty or malformed");
  }
  icons_ = sizes;
  std::stable_sort(icons_.begin(), icons_.end(), [](const Image& a, const Image& b) { return a.width < b.width; });
  // The item signals NewIcon even when the pictures are the same.
  if (item_) item_->set_icons(icons_);
  if (legacy_) legacy_->set_icon(icons_);
  return {};
}

Result<void> LinuxTray::set_tooltip(const std::string& text) {
  // Kept so that a legacy icon made later gets the same tooltip.
  tooltip_ = text;
  if (item_) item_->set_tooltip(text);
  if (legacy_) legacy_->set_tooltip(text);
  return {};
}

// Example: a spec id of main gives tray-notification-main, which serves as both the action name
// and the notification id.
std::string LinuxTray::click_action() const { return "tray-notification-" + parts_.spec.id; }

Result<void> LinuxTray::notify(const std::string& title, const std::string& body) {
  GApplication* app = g_application_get_default();
  // Notifications need the default GApplication, registered on the bus.
  if (app == nullptr || !g_application_get_is_registered(app)) {
    return make_error("no registered application to send a notification from");
  }
  // GLib hands a notification to whatever serves it and never says when nothing does.
  if (auto service = find_notification_service(g_application_get_dbus_connection(app)); !service) {
    return service.error();
  }
  const std::string action = click_action();
  // An id with characters that an action name cannot hold is rejected before anything is added.
  if (!g_action_name_is_valid(action.c_str())) return make_error("the tray id cannot name an action: " + id());
  // The click action is added to the application once per tray, and the application is kept with a
  // reference until the destructor removes the action.
  if (notifying_app_ == nullptr) {
    GSimpleAction* clicked = g_simple_action_new(action.c_str(), nullptr);
    // The unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK
    // needs, and the tray is passed as user data.
    g_signal_connect(clicked, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer user_data) {
                       auto* self = static_cast<LinuxTray*>(user_data);
                       if (self->parts_.callbacks.on_notification_click) self->parts_.callbacks.on_notification_click();
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(clicked));
    // The action map holds its own reference, so this one is dropped.
    g_object_unref(clicked);
    notifying_app_ = G_APPLICATION(g_object_ref(app));
  }
  GNotification* notification = g_notification_new(title.c_str());
  g_notification_set_body(notification, body.c_str());
  // The "app." prefix addresses actions in the GApplication's own action map.
  const std::string detailed = "app." + action;
  g_notification_set_default_action(notification, detailed.c_str());
  // One id for all of them: a new one replaces the last instead of piling up.
  g_application_send_notification(app, action.c_str(), notification);
  g_object_unref(notification);
  return {};
}

void LinuxTray::log(std::string_view line) const {
  // Logging does nothing when no log function was given.
  if (parts_.log) parts_.log(line);
}

}  // namespace shell::os
