#include "tray.hpp"

#include <vector>

#include "main_window.hpp"
#include "supervisor.hpp"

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

// The tray lives inside the application, so its callbacks must not keep the application alive.
template <class Fn>
auto with_app(std::weak_ptr<shell::AppCore> weak, Fn fn) {
  return [weak = std::move(weak), fn](const auto& argument) {
    if (auto core = weak.lock()) {
      shell::AppHandle app(core);
      fn(app, argument);
    }
  };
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

  app.manage(std::make_shared<TrayStatusState>(TrayStatusState{status_item}));

  auto icon = app.default_window_icon();
  if (!icon) return shell::make_error("the application has no default window icon for the tray");
  shell::TraySpec spec;
  spec.id = kTrayId;
  spec.icon = *icon;
  spec.menu = std::move(menu.value());
  spec.menu_on_left_click = false;
  shell::TrayCallbacks callbacks;
  callbacks.on_menu_event = with_app(app.weak(), on_menu_event);
  callbacks.on_tray_event = with_app(app.weak(), on_tray_icon_event);
  auto tray = platform.create_tray(std::move(spec), std::move(callbacks));
  if (!tray) return shell::make_error("unable to create the tray icon: " + tray.error().message);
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

void update_tray(shell::AppHandle& app, shell::CommandCall call) {
  const auto label = call.args.find("label");
  if (label == call.args.end() || !label->is_string()) {
    call.reply(shell::argument_error(kUpdateTrayCommand, "label", "a string"));
    return;
  }
  if (auto state = app.state<TrayStatusState>(); state && state->item) {
    (void)state->item->set_text(label->get<std::string>());  // a failure leaves the old text; nothing else to do
  }
  call.reply(shell::Json(nullptr));
}

}  // namespace ostrel
