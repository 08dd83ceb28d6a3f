#include "tray.hpp"

#include <vector>

#include "config.hpp"
#include "main_window.hpp"
#include "supervisor.hpp"
#include "tray_icons.hpp"

namespace ostrel {

namespace {

struct MenuEntry {
  const char* id;
  const char* text;
  bool enabled;
};

constexpr MenuEntry kMenu[] = {
    {kStatusItemId, kStatusInitialText, false},
    {kOpenItemId, kOpenText, true},
    {kQuitItemId, kQuitText, true},
};

// The bridge is stopped before the exit request, so the request always follows the stop; the
// run-event handler's own stop then finds nothing.
void quit(shell::AppHandle& app) {
  kill_sidecar(app);
  app.request_exit(0);
}

const shell::Json* string_argument(const shell::CommandCall& call, const char* name) {
  const auto found = call.args.find(name);
  return found != call.args.end() && found->is_string() ? &*found : nullptr;
}

}  // namespace

shell::Result<void> setup_tray(shell::AppHandle& app) {
  auto& platform = app.platform();
  std::vector<std::shared_ptr<shell::MenuItem>> items;
  for (const auto& entry : kMenu) {
    auto item = platform.create_menu_item(entry.id, entry.text, entry.enabled);
    if (!item) return shell::make_error("unable to create the tray menu item " + std::string(entry.id) + ": " +
                                        item.error().message);
    items.push_back(std::move(item.value()));
  }
  auto status_item = items.front();
  auto menu = platform.create_menu(std::move(items));
  if (!menu) return shell::make_error("unable to create the tray menu: " + menu.error().message);

  auto state = std::make_shared<TrayStatusState>(TrayStatusState{status_item, nullptr, ""});
  app.manage(state);

  auto icon = app.default_window_icon();
  if (!icon) return shell::make_error("the application has no default window icon for the tray");
  shell::TraySpec spec;
  spec.id = kTrayId;
  spec.icon = *icon;
  spec.icon_sizes = plain_tray_icon();
  spec.menu = std::move(menu.value());
  spec.menu_on_left_click = false;
  shell::TrayCallbacks callbacks;
  // The tray lives inside the application, so its callbacks must not keep the application alive.
  callbacks.on_menu_event = app.weak_callback(on_menu_event);
  callbacks.on_tray_event = app.weak_callback(on_tray_icon_event);
  callbacks.on_notification_click = app.weak_callback(on_notification_click);
  callbacks.on_icon_shown = app.weak_callback(on_tray_icon_shown);
  auto tray = platform.create_tray(std::move(spec), std::move(callbacks));
  if (!tray) return shell::make_error("unable to create the tray icon: " + tray.error().message);
  // A record made before this one stays; ours then holds the icon for nobody.
  if (auto kept = app.state<TrayStatusState>(); kept && !kept->icon) kept->icon = tray.value();
  app.keep(std::move(tray.value()));
  return {};
}

void on_menu_event(shell::AppHandle& app, const std::string& id) {
  if (id == kOpenItemId) {
    show_main_window(app);
  } else if (id == kQuitItemId) {
    quit(app);
  }
}

void on_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayEventKind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Up) {
    show_main_window(app);
  }
}

void on_notification_click(shell::AppHandle& app) { show_main_window(app); }

bool tray_icon_shown(const shell::AppHandle& app) {
  auto state = app.state<TrayStatusState>();
  return state && state->icon && state->icon->icon_shown() == true;
}

void on_tray_icon_shown(shell::AppHandle& app, bool shown) {
  if (shown) return;  // hidden or not, the window can be found again
  auto window = app.get_window(kMainWindow);
  if (!window) return;
  const auto visible = window->is_visible();
  if (visible && !visible.value()) minimize_for_lack_of_tray(app, *window);
}

void minimize_for_lack_of_tray(shell::AppHandle& app, shell::Window& window) {
  (void)window.minimize();  // nothing better to do when it cannot be
  auto state = app.state<TrayStatusState>();
  if (!state || !state->icon || state->told_no_tray) return;
  state->told_no_tray = true;
  (void)state->icon->notify(kNoTrayTitle, kNoTrayBody);  // without a notification service, the dock still shows it
}

void update_tray(shell::AppHandle& app, shell::CommandCall call) {
  const auto* label = string_argument(call, "label");
  if (label == nullptr) {
    call.reply(shell::argument_error(kUpdateTrayCommand, "label", "a string"));
    return;
  }
  // The pictures are made only when the tone changes: the page sends its tone with every label.
  std::optional<std::string> tone;
  if (call.args.contains("tone")) {
    const auto* given = string_argument(call, "tone");
    if (given != nullptr && is_tray_tone(given->get<std::string>())) tone = given->get<std::string>();
    if (!tone) {
      call.reply(shell::argument_error(kUpdateTrayCommand, "tone", "\"ok\", \"warn\", \"danger\" or \"muted\""));
      return;
    }
  }
  const std::string text = label->get<std::string>();
  auto state = app.state<TrayStatusState>();
  // The menu and the icon live on the user-interface thread; a failure leaves the old label,
  // picture or text, and there is nothing else to do.
  app.platform().run_and_wait([&] {
    if (state && state->item) (void)state->item->set_text(text);
    if (state && state->icon) {
      (void)state->icon->set_tooltip(text);
      // The icon keeps the picture it was asked for even when the desktop refuses it for now,
      // so the tone counts as set either way.
      if (tone && *tone != state->tone) {
        if (auto picture = tray_icon(*tone)) (void)state->icon->set_icon_sizes(*picture);
        state->tone = *tone;
      }
    }
  });
  call.reply(shell::Json(nullptr));
}

void notify(shell::AppHandle& app, shell::CommandCall call) {
  const auto* title = string_argument(call, "title");
  const auto* body = string_argument(call, "body");
  if (title == nullptr || body == nullptr) {
    call.reply(shell::argument_error(kNotifyCommand, title == nullptr ? "title" : "body", "a string"));
    return;
  }
  auto state = app.state<TrayStatusState>();
  if (!state || !state->icon) {
    call.reply(shell::make_error("there is no tray icon to notify from"));
    return;
  }
  shell::Result<void> shown;
  app.platform().run_and_wait([&] { shown = state->icon->notify(title->get<std::string>(), body->get<std::string>()); });
  if (!shown) {
    call.reply(shown.error());
    return;
  }
  call.reply(shell::Json(nullptr));
}

}  // namespace ostrel
