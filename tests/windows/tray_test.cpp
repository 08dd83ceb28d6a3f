// The tray inside a real loop: the menu read back from the open popup in this process (another
// process cannot read it), the status label changed from another thread, a left click showing
// the window, and the quit item reaching the exit request. Then the icon's picture, tooltip and
// balloon changed from another thread, and the picture kept across Explorer's restart.

#include "windows/tray.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "shell/process.hpp"
#include "windows/text.hpp"
#include "windows/win_platform.hpp"
#include "windows/win_window.hpp"

namespace {

// One menu entry as read back: its text and whether it is grayed. The defaulted == lets whole
// menus be compared.
struct MenuLine {
  std::string text;
  bool grayed;
  bool operator==(const MenuLine&) const = default;
};

// Entries are read by position. Text longer than the 256-unit buffer is cut. If GetMenuItemCount
// fails it returns -1, the loop never runs, and the result is empty.
std::vector<MenuLine> read_menu(HMENU menu) {
  std::vector<MenuLine> lines;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    lines.push_back({shell::os::narrow(text), (state & MF_GRAYED) != 0});
  }
  return lines;
}

// Waits for the popup menu, reads it, then chooses its last item with the keyboard.
std::vector<MenuLine> read_popup_and_choose_last() {
  // Polls for up to 10 s (200 × 50 ms) for a visible window of the system popup-menu class
  // "#32768". MN_GETHMENU yields that window's menu, which can be read only from this process. On
  // timeout the result is empty, so the menu comparison fails.
  for (int i = 0; i < 200; ++i) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup && IsWindowVisible(popup)) {
      auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
      auto lines = read_menu(menu);
      // With nothing selected, Up selects the last entry and Return chooses it: "Salir".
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
  // The process id makes the identifier unique to this run.
  config.identifier = "test.tray." + std::to_string(GetCurrentProcessId());
  shell::os::WinPlatform platform(config, shell::running_executable());
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Ostrel";
  main.size = {420, 560};
  // The window starts hidden, so only the left click can make it visible.
  main.visible = false;
  auto window = platform.create_window(main);
  ASSERT_TRUE(window.ok()) << window.error().message;
  auto* win_window = dynamic_cast<shell::os::WinWindow*>(window.value().get());
  ASSERT_NE(win_window, nullptr);
  EXPECT_FALSE(IsWindowVisible(win_window->hwnd()));

  // The status entry is created disabled, which is why it reads back grayed.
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
  // With menu_on_left_click false, a left click reaches on_tray_event as a click instead of
  // opening the menu.
  spec.menu_on_left_click = false;
  shell::TrayCallbacks callbacks;
  callbacks.on_menu_event = [&](const std::string& id) {
    chosen.push_back(id);
    // Exit code 7 tells this path apart from the watchdog's 99.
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
  auto* win_tray = dynamic_cast<shell::os::WinTray*>(tray.value().get());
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
      // set_text runs on the loop thread through run_and_wait, and this thread waits for it before
      // posting the clicks.
      platform.run_and_wait([&]() { label_changed = status.value()->set_text("Vigilando «Tienda ñ»").ok(); });
      // A left click, then a right click's context menu, as version 4 sends them.
      PostMessageW(tray_window, shell::os::WinTray::kCallbackMessage, MAKEWPARAM(10, 10), MAKELPARAM(WM_LBUTTONUP, 1));
      PostMessageW(tray_window, shell::os::WinTray::kCallbackMessage, MAKEWPARAM(10, 10), MAKELPARAM(WM_RBUTTONUP, 1));
      PostMessageW(tray_window, shell::os::WinTray::kCallbackMessage, MAKEWPARAM(10, 10),
                   MAKELPARAM(WM_CONTEXTMENU, 1));
      // The menu driver starts inside the labeler, after the posts, so it can only find a popup
      // opened by them.
      menu_driver = std::thread([&]() { seen = read_popup_and_choose_last(); });
    });
  };
  loop.on_exit_requested = [&](int code) { exit_requests.push_back(code); };
  // Ends a stuck loop after 30 s with 99. It also calls request_exit once the loop has already
  // ended, and the test expects only 7 to be recorded.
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
  // The status entry shows its new text and stays grayed.
  EXPECT_EQ(seen, (std::vector<MenuLine>{{"Vigilando «Tienda ñ»", true}, {"Abrir", false}, {"Salir", false}}));
  EXPECT_EQ(chosen, std::vector<std::string>{"salir"});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(shown_by_click);
}

// A 32×32 picture whose every pixel differs, with a few see-through ones.
shell::Image test_picture(std::uint8_t seed) {
  // Per pixel: red is x*8+seed (wrapping at 256), green is y*8, blue is seed^(x+y), and alpha is 0
  // where (x+y)%7 is 0. For example, (0,0) and (3,4) are see-through and (1,0) is opaque.
  shell::Image image{32, 32, {}};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool clear = (x + y) % 7 == 0;
      image.rgba.push_back(static_cast<std::uint8_t>(x * 8 + seed));
      image.rgba.push_back(static_cast<std::uint8_t>(y * 8));
      image.rgba.push_back(static_cast<std::uint8_t>(seed ^ (x + y)));
      image.rgba.push_back(clear ? 0 : 255);
    }
  }
  return image;
}

// The icon's colour bitmap as straight RGBA, see-through pixels as all zero.
std::vector<std::uint8_t> icon_pixels(HICON icon) {
  // GetIconInfo hands back copies of the colour and mask bitmaps, and both are deleted below.
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = bitmap.bmWidth;
  // A negative height asks for top-down rows, so row 0 comes first, as in shell::Image.
  header.bmiHeader.biHeight = -bitmap.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC dc = GetDC(nullptr);
  const int rows = GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), bgra.data(), &header,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // A partial read returns empty, so the comparison fails.
  if (rows != bitmap.bmHeight) return {};
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    // The colour under a see-through pixel is zeroed on both sides, since only the visible colours
    // are compared.
    const bool clear = bgra[i + 3] == 0;
    rgba.insert(rgba.end(), {clear ? std::uint8_t{0} : bgra[i + 2], clear ? std::uint8_t{0} : bgra[i + 1],
                             clear ? std::uint8_t{0} : bgra[i], bgra[i + 3]});
  }
  return rgba;
}

// Gives the expected pixels the same form as icon_pixels: colour cleared wherever alpha is 0.
std::vector<std::uint8_t> visible_pixels(const shell::Image& image) {
  std::vector<std::uint8_t> rgba = image.rgba;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
  }
  return rgba;
}

// One platform and tray per test. The constructor leaves win_tray null if the tray cannot be made,
// and each test asserts against that.
struct IconFixture {
  IconFixture() {
    config.product_name = "Ostrel";
    config.identifier = "test.tray-icon." + std::to_string(GetCurrentProcessId());
    // The platform is emplaced after config is filled in, which is why it is held in an optional.
    platform.emplace(config, shell::running_executable());
    shell::TraySpec spec;
    spec.id = "main";
    spec.icon = shell::Image{1, 1, {0, 0, 0, 255}};
    shell::TrayCallbacks callbacks;
    callbacks.on_notification_click = [this]() { ++notification_clicks; };
    auto made = platform->create_tray(spec, callbacks);
    if (!made.ok()) return;
    tray = made.value();
    win_tray = dynamic_cast<shell::os::WinTray*>(tray.get());
  }
  // Runs `test` on another thread while the loop runs, then ends the loop.
  void run(const std::function<void()>& test) {
    // The test body runs on a worker thread started once the loop is ready; the worker then ends
    // the loop with 0. If the loop has not returned within 30 s, the watchdog ends it with 99.
    // code keeps whichever exit the loop returned.
    std::thread worker;
    shell::LoopCallbacks loop;
    loop.on_ready = [&]() {
      worker = std::thread([&]() {
        test();
        platform->request_exit(0);
      });
    };
    std::atomic<bool> done{false};
    std::thread watchdog([&]() {
      for (int i = 0; i < 300 && !done; ++i) Sleep(100);
      if (!done) platform->request_exit(99);
    });
    code = platform->run(loop);
    done = true;
    watchdog.join();
    if (worker.joinable()) worker.join();
  }
  // What the icon holds, read where it lives.
  HICON held_icon() {
    HICON icon = nullptr;
    // The icon is read on the loop thread through run_and_wait, while the test body itself runs on
    // the worker.
    platform->run_and_wait([&]() { icon = win_tray->icon(); });
    return icon;
  }
  std::vector<std::uint8_t> held_pixels() {
    std::vector<std::uint8_t> pixels;
    platform->run_and_wait([&]() { pixels = icon_pixels(win_tray->icon()); });
    return pixels;
  }
  std::wstring held_tooltip() {
    std::wstring tip;
    platform->run_and_wait([&]() { tip = win_tray->tooltip(); });
    return tip;
  }

  shell::AppConfig config;
  std::optional<shell::os::WinPlatform> platform;
  std::shared_ptr<shell::TrayIcon> tray;
  shell::os::WinTray* win_tray = nullptr;
  std::atomic<int> notification_clicks{0};
  int code = -1;
};

TEST(WindowsTray, IconChangedFromAnotherThreadHoldsThePictureAndFreesTheOldOne) {
  IconFixture fixture;
  ASSERT_NE(fixture.win_tray, nullptr);
  const shell::Image first = test_picture(1);
  const shell::Image second = test_picture(90);
  fixture.run([&]() {
    const auto set = fixture.tray->set_icon(first);
    EXPECT_TRUE(set.ok()) << set.error().message;
    EXPECT_EQ(fixture.held_pixels(), visible_pixels(first));
    const HICON old = fixture.held_icon();

    const auto again = fixture.tray->set_icon(second);
    EXPECT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(fixture.held_pixels(), visible_pixels(second));
    ICONINFO info{};
    // GetIconInfo fails on a destroyed icon handle, so success here would mean the old icon was
    // never freed.
    EXPECT_FALSE(GetIconInfo(old, &info)) << "the previous icon is still alive";

    // A picture whose size does not match its bytes changes nothing.
    const HICON before = fixture.held_icon();
    // 32×32 RGBA needs 4096 bytes and only 10 are given: the call must fail and leave the held
    // icon as it was.
    EXPECT_FALSE(fixture.tray->set_icon(shell::Image{32, 32, std::vector<std::uint8_t>(10)}).ok());
    EXPECT_EQ(fixture.held_icon(), before);
  });
  EXPECT_EQ(fixture.code, 0);
}

TEST(WindowsTray, TooltipIsCutAtTheLimitWithoutHalfAPair) {
  IconFixture fixture;
  ASSERT_NE(fixture.win_tray, nullptr);
  const std::string pair = "\xF0\x9F\x91\x81";  // one character, two UTF-16 units
  struct Case {
    std::string given;
    std::wstring held;
  };
  // The tooltip holds at most 127 UTF-16 units. 130 letters are cut to 127. 125 letters plus the
  // pair is exactly 127 units and is kept whole. 126 letters plus the pair would be 128, so the
  // whole pair is dropped, leaving 126 letters rather than a lone high surrogate.
  const std::vector<Case> cases = {
      {"Vigilando «Tienda ñ»", L"Vigilando «Tienda ñ»"},
      {std::string(127, 'a'), std::wstring(127, L'a')},
      {std::string(130, 'a'), std::wstring(127, L'a')},
      {std::string(125, 'a') + pair, std::wstring(125, L'a') + L"\xD83D\xDC41"},
      {std::string(126, 'a') + pair, std::wstring(126, L'a')},
      {"", L""},
  };
  fixture.run([&]() {
    // Before any change, the tooltip is the product name.
    EXPECT_EQ(fixture.held_tooltip(), L"Ostrel");
    for (const auto& c : cases) {
      const auto set = fixture.tray->set_tooltip(c.given);
      EXPECT_TRUE(set.ok()) << set.error().message;
      EXPECT_EQ(fixture.held_tooltip(), c.held) << c.given;
    }
  });
  EXPECT_EQ(fixture.code, 0);
}

TEST(WindowsTray, NotificationShownAndItsClickReachesTheCallback) {
  IconFixture fixture;
  ASSERT_NE(fixture.win_tray, nullptr);
  fixture.run([&]() {
    const auto shown = fixture.tray->notify("Tu negocio no está vigilado", "Ninguna cámara envía imágenes.");
    EXPECT_TRUE(shown.ok()) << shown.error().message;
    // Longer than a balloon holds: cut, still shown.
    const auto long_one = fixture.tray->notify(std::string(100, 't'), std::string(300, 'b'));
    EXPECT_TRUE(long_one.ok()) << long_one.error().message;
    // An empty body is refused.
    EXPECT_FALSE(fixture.tray->notify("Título", "").ok());

    EXPECT_EQ(fixture.notification_clicks, 0);
    PostMessageW(fixture.win_tray->window(), shell::os::WinTray::kCallbackMessage, 0,
                 MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
    // Waits for up to 2 s (100 × 20 ms) for the posted click to run the callback.
    for (int i = 0; i < 100 && fixture.notification_clicks == 0; ++i) Sleep(20);
    EXPECT_EQ(fixture.notification_clicks, 1);
    // A balloon that times out or is closed is not a click.
    PostMessageW(fixture.win_tray->window(), shell::os::WinTray::kCallbackMessage, 0,
                 MAKELPARAM(NIN_BALLOONTIMEOUT, 1));
    // Runs an empty task on the loop thread so that the check after it comes once the loop has
    // taken its turn after the timeout was posted.
    fixture.platform->run_and_wait([]() {});
    EXPECT_EQ(fixture.notification_clicks, 1);
  });
  EXPECT_EQ(fixture.code, 0);
}

TEST(WindowsTray, PictureAndTooltipComeBackWhenTheTaskbarIsCreatedAgain) {
  IconFixture fixture;
  ASSERT_NE(fixture.win_tray, nullptr);
  const shell::Image picture = test_picture(40);
  // RegisterWindowMessageW returns the same number to every caller for the same name, so this is
  // the message the tray listens for.
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  fixture.run([&]() {
    ASSERT_TRUE(fixture.tray->set_icon(picture).ok());
    ASSERT_TRUE(fixture.tray->set_tooltip("Vigilando").ok());
    // Explorer restarting loses every icon, then tells the windows.
    fixture.platform->run_and_wait([&]() {
      NOTIFYICONDATAW data{};
      data.cbSize = sizeof(data);
      data.hWnd = fixture.win_tray->window();
      data.uID = 1;
      // Deletes the icon with the tray's own window and id 1, the way an Explorer restart loses
      // it.
      Shell_NotifyIconW(NIM_DELETE, &data);
    });
    // What is asked while Explorer is away is what comes back: each change is told only once.
    const shell::Image meanwhile = test_picture(42);
    // Both changes fail while the icon is gone, but the tray still keeps them: after
    // TaskbarCreated the icon comes back with these values, not the earlier "Vigilando" ones.
    EXPECT_FALSE(fixture.tray->set_tooltip("Servicio sin responder").ok()) << "the icon was not taken away";
    EXPECT_FALSE(fixture.tray->set_icon(meanwhile).ok());
    // SendMessageW waits until the tray's window has handled the message, so the icon is back
    // before the reads below.
    SendMessageW(fixture.win_tray->window(), taskbar_created, 0, 0);
    std::wstring tip;
    fixture.platform->run_and_wait([&]() { tip = fixture.win_tray->tooltip(); });
    EXPECT_EQ(tip, L"Servicio sin responder");
    EXPECT_EQ(fixture.held_pixels(), visible_pixels(meanwhile));
    const auto after = fixture.tray->set_tooltip("Vigilando otra vez");
    EXPECT_TRUE(after.ok()) << "the icon did not come back: " << after.error().message;
    EXPECT_TRUE(fixture.tray->set_icon(test_picture(41)).ok());
  });
  EXPECT_EQ(fixture.code, 0);
}

}  // namespace
