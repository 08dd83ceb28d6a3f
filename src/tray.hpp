#pragma once
// The tray: its menu (status line, "Abrir", "Salir"), what its clicks do, and the page's
// `update_tray` command that sets the status line.

#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/events.hpp"
#include "shell/platform.hpp"

namespace ostrel {

inline constexpr const char* kTrayId = "main";

inline constexpr const char* kStatusItemId = "estado";
inline constexpr const char* kOpenItemId = "abrir";
inline constexpr const char* kQuitItemId = "salir";

inline constexpr const char* kStatusInitialText = "Conectando…";
inline constexpr const char* kOpenText = "Abrir";
inline constexpr const char* kQuitText = "Salir";

inline constexpr const char* kUpdateTrayCommand = "update_tray";
inline constexpr const char* kNotifyCommand = "notify";

// The tray menu's status item, whose text is the tray label, and the icon with the tone it
// shows (empty: the plain application icon).
struct TrayStatusState {
  std::shared_ptr<shell::MenuItem> item;
  std::shared_ptr<shell::TrayIcon> icon;
  std::string tone;
};

// Builds the menu, registers TrayStatusState and creates the tray icon. Any failure,
// a missing default window icon included, fails the setup step.
shell::Result<void> setup_tray(shell::AppHandle& app);

void on_menu_event(shell::AppHandle& app, const std::string& id);
void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event);
void on_notification_click(shell::AppHandle& app);

// `update_tray` {label, tone?}: sets the status item's text and the icon's tooltip exactly as
// received, and with a tone ("ok", "warn", "danger", "muted") the icon of that tone.
void update_tray(shell::AppHandle& app, shell::CommandCall call);

// `notify` {title, body}: a desktop notification from the tray icon; a click on it shows the window.
void notify(shell::AppHandle& app, shell::CommandCall call);

}  // namespace ostrel
