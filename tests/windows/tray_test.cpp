// The tray inside a real loop: the menu read back from the open popup in this process (another
// process cannot read it), the status label changed from another thread, a left click showing
// the window, and the quit item reaching the exit request.

#include "windows/tray.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "windows/text.hpp"
#include "windows/win_platform.hpp"
#include "windows/win_window.hpp"

namespace {

struct MenuLine {
  std::string text;
  bool grayed;
  bool operator==(const MenuLine&) const = default;
};

std::vector<MenuLine> read_menu(HMENU menu) {
  std::vector<MenuLine> lines;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    lines.push_back({shell::win::narrow(text), (state & MF_GRAYED) != 0});
  }
  return lines;
}

// Waits for the popup menu, reads it, then chooses its last item with the keyboard.
std::vector<MenuLine> read_popup_and_choose_last() {
  for (int i = 0; i < 200; ++i) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup && IsWindowVisible(popup)) {
      auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
      auto lines = read_menu(menu);
      PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);
      PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
      return lines;
    }
    Sleep(50);
  }
  return {};
}

TEST(WindowsTray, MenuLabelLeftClickAndQuitInARealLoop) {
  shell::AppConfig config;
  config.product_name = "Ostrel";
  config.identifier = "test.tray." + std::to_string(GetCurrentProcessId());
  shell::win::WinPlatform platform(config);
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Ostrel";
  main.size = {420, 560};
  main.visible = false;
  auto window = platform.create_window(main);
  ASSERT_TRUE(window.ok()) << window.error().message;
  auto* win_window = dynamic_cast<shell::win::WinWindow*>(window.value().get());
  ASSERT_NE(win_window, nullptr);
  EXPECT_FALSE(IsWindowVisible(win_window->hwnd()));

  auto status = platform.create_menu_item("estado", "Conectando…", false);
  auto open = platform.create_menu_item("abrir", "Abrir", true);
  auto quit = platform.create_menu_item("salir", "Salir", true);
  ASSERT_TRUE(status.ok() && open.ok() && quit.ok());
  auto menu = platform.create_menu({status.value(), open.value(), quit.value()});
  ASSERT_TRUE(menu.ok());

  std::vector<std::string> chosen;
  int clicks = 0;
  bool shown_by_click = false;
  shell::TraySpec spec;
  spec.id = "main";
  spec.icon = shell::Image{1, 1, {0, 0, 0, 255}};
  spec.menu = menu.value();
  spec.menu_on_left_click = false;
  shell::TrayCallbacks callbacks;
  callbacks.on_menu_event = [&](const std::string& id) {
    chosen.push_back(id);
    if (id == "salir") platform.request_exit(7);
  };
  callbacks.on_tray_event = [&](const shell::TrayIconEvent& event) {
    if (event.kind != shell::TrayEventKind::Click || event.button != shell::MouseButton::Left) return;
    ++clicks;
    (void)window.value()->show();
    shown_by_click = IsWindowVisible(win_window->hwnd()) != FALSE;
  };
  auto tray = platform.create_tray(spec, callbacks);
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  auto* win_tray = dynamic_cast<shell::win::WinTray*>(tray.value().get());
  ASSERT_NE(win_tray, nullptr);
  const HWND tray_window = win_tray->window();

  std::vector<MenuLine> seen;
  std::thread labeler;
  std::thread menu_driver;
  std::atomic<bool> label_changed{false};
  std::vector<int> exit_requests;
  shell::LoopCallbacks loop;
  loop.on_ready = [&]() {
    labeler = std::thread([&]() {
      label_changed = status.value()->set_text("Vigilando «Tienda ñ»").ok();
      // A left click, then a right click's context menu, as version 4 sends them.
      PostMessageW(tray_window, shell::win::WinTray::kCallbackMessage, MAKEWPARAM(10, 10), MAKELPARAM(WM_LBUTTONUP, 1));
      PostMessageW(tray_window, shell::win::WinTray::kCallbackMessage, MAKEWPARAM(10, 10), MAKELPARAM(WM_RBUTTONUP, 1));
      PostMessageW(tray_window, shell::win::WinTray::kCallbackMessage, MAKEWPARAM(10, 10),
                   MAKELPARAM(WM_CONTEXTMENU, 1));
      menu_driver = std::thread([&]() { seen = read_popup_and_choose_last(); });
    });
  };
  loop.on_exit_requested = [&](int code) { exit_requests.push_back(code); };
  std::thread watchdog([&]() {
    for (int i = 0; i < 300 && exit_requests.empty(); ++i) Sleep(100);
    platform.request_exit(99);
  });

  const int code = platform.run(loop);
  watchdog.join();
  labeler.join();
  if (menu_driver.joinable()) menu_driver.join();

  EXPECT_EQ(code, 7);
  EXPECT_EQ(exit_requests, std::vector<int>{7});
  EXPECT_TRUE(label_changed);
  EXPECT_EQ(status.value()->text(), "Vigilando «Tienda ñ»");
  EXPECT_EQ(seen, (std::vector<MenuLine>{{"Vigilando «Tienda ñ»", true}, {"Abrir", false}, {"Salir", false}}));
  EXPECT_EQ(chosen, std::vector<std::string>{"salir"});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(shown_by_click);
}

}  // namespace
