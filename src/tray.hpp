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

// Said once, when the window is minimized instead of hidden because the desktop shows no tray.
inline constexpr const char* kNoTrayTitle = "Ostrel sigue vigilando";
inline constexpr const char* kNoTrayBody =
    "Tu escritorio no muestra el icono de Ostrel en la bandeja. Lo encontrarás minimizado en el dock o la "
    "barra de tareas, y con Alt+Tab.";

inline constexpr const char* kUpdateTrayCommand = "update_tray";
inline constexpr const char* kNotifyCommand = "notify";

// The tray menu's status item, whose text is the tray label, the icon with the tone it shows
// (empty: the plain application icon), and whether the owner was told that there is no tray.
struct TrayStatusState {
  std::shared_ptr<shell::MenuItem> item;
  std::shared_ptr<shell::TrayIcon> icon;
  std::string tone;
  bool told_no_tray = false;
};

// Builds the menu, registers TrayStatusState and creates the tray icon. Any failure,
// a missing default window icon included, fails the setup step.
shell::Result<void> setup_tray(shell::AppHandle& app);

void on_menu_event(shell::AppHandle& app, const std::string& id);
void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event);
void on_notification_click(shell::AppHandle& app);

// Without a tray icon the desktop shows, a hidden window could never be found again: it is
// minimized instead, into the dock and Alt+Tab.
void on_tray_icon_shown(shell::AppHandle& app, bool shown);
// True only once the desktop is known to show the icon.
bool tray_icon_shown(const shell::AppHandle& app);
// Minimizes the window where it would otherwise be hidden, and tells the owner once where to
// find it.
void minimize_for_lack_of_tray(shell::AppHandle& app, shell::Window& window);

// `update_tray` {label, tone?}: sets the status item's text and the icon's tooltip exactly as
// received, and with a tone ("ok", "warn", "danger", "muted") the icon of that tone.
void update_tray(shell::AppHandle& app, shell::CommandCall call);

// `notify` {title, body}: a desktop notification from the tray icon; a click on it shows the window.
void notify(shell::AppHandle& app, shell::CommandCall call);

}  // namespace ostrel
