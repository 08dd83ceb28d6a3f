// The real program under Wine, which has no WebView2 runtime: its start ends as a failed build
// does, with a reason the user's helper can act on and status 101, never a silent crash. The
// same when the loader DLL beside the program is missing or is not a DLL at all. Its standard
// error reaches nobody on a real desktop, so the owner sees the reason in a message box, which
// the test reads and closes with its button before the program can end.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/child_process.hpp"
#include "windows/handle.hpp"
#include "windows/text.hpp"
#include "support/child_events.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::collect;

const fs::path kBundle = fs::path(OSTREL_BUNDLE_DIR);
constexpr const char* kPrefix = "error while building Ostrel desktop app: ";

struct Box {
  std::string title;
  std::string text;
};

struct Start {
  std::optional<int> code;
  std::vector<std::string> err;
  std::optional<Box> box;
};

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

struct Search {
  DWORD pid;
  HWND found;
};

// A shown dialog (a message box's class) of process `pid`, if there is one.
HWND dialog_of(DWORD pid) {
  Search search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->pid || !IsWindowVisible(window) || class_of(window) != L"#32770") return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits for the message box of `pid` and closes it with its OK button, as the owner would; none
// when the process ends without one.
std::optional<Box> answer_box(DWORD pid) {
  shell::os::Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND box = dialog_of(pid)) {
      Box read{shell::os::narrow(text_of(box)), {}};
      // The message is the one text among the box's static controls (the icon is another).
      EnumChildWindows(
          box,
          [](HWND child, LPARAM param) -> BOOL {
            auto* out = reinterpret_cast<std::string*>(param);
            if (class_of(child) == L"Static" && GetWindowTextLengthW(child) > 0) {
              *out = shell::os::narrow(text_of(child));
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&read.text));
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return read;
    }
    if (!process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    Sleep(100);
  }
  return std::nullopt;
}

Start start(const fs::path& exe) {
  auto children = shell::make_child_processes();
  auto child = children->spawn({exe, {}, {}, std::nullopt});
  if (!child.ok()) return {std::nullopt, {"spawn: " + child.error().message}, std::nullopt};
  Start s;
  s.box = answer_box(child.value().child->pid());
  const auto c = collect(child.value().events, std::chrono::seconds(60));
  s.err = c.err;
  if (c.end) s.code = c.end->code;
  return s;
}

// A copy of the program alone in a fresh folder, with `loader` (if any) written beside it.
fs::path lone_copy(const std::string& name, const std::optional<std::string>& loader) {
  const fs::path dir = fs::temp_directory_path() / ("ostrel-webview-" + name + "-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(kBundle / "ostrel-desktop.exe", dir / "ostrel-desktop.exe");
  if (loader) std::ofstream(dir / "WebView2Loader.dll", std::ios::binary) << *loader;
  return dir / "ostrel-desktop.exe";
}

TEST(WindowsWebViewStart, EndsWithTheReasonAndStatus101) {
#ifndef OSTREL_WEBVIEW2_BUILT
  GTEST_SKIP() << "this build has no web view (no WebView2 SDK)";
#endif
  ASSERT_TRUE(fs::exists(kBundle / "WebView2Loader.dll")) << "the loader is shipped beside the program";
  struct Case {
    const char* name;
    fs::path exe;
    std::string reason;
  };
  const Case cases[] = {
      {"installed bundle, no runtime", kBundle / "ostrel-desktop.exe",
       "falta el componente WebView2 de Microsoft; instálalo desde "
       "https://go.microsoft.com/fwlink/p/?LinkId=2124703 y vuelve a abrir el programa"},
      {"loader missing", lone_copy("missing", std::nullopt),
       "falta el archivo WebView2Loader.dll junto al programa; vuelve a instalar el programa"},
      {"loader not a DLL", lone_copy("broken", std::string("not a library")),
       "el archivo WebView2Loader.dll junto al programa está dañado o no es de esta versión; vuelve a instalar "
       "el programa"},
  };
  // Wine's virtual desktop ends a moment after its last window goes, and a program starting just
  // then fails on the vanishing desktop (BadWindow): a hidden window of ours keeps it between
  // the cases.
  const HWND keep_desktop = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  for (const auto& c : cases) {
    const Start s = start(c.exe);
    ASSERT_TRUE(s.code.has_value()) << c.name << ": the program did not end";
    EXPECT_EQ(*s.code, 101) << c.name;
    ASSERT_FALSE(s.err.empty()) << c.name;
    const std::string& line = s.err.front();
    EXPECT_TRUE(line.starts_with(std::string(kPrefix) + c.reason)) << c.name << ": " << line;
    ASSERT_TRUE(s.box.has_value()) << c.name << ": no message box";
    EXPECT_EQ(s.box->title, "Ostrel no puede abrirse") << c.name;
    EXPECT_EQ(s.box->text, line.substr(std::string_view(kPrefix).size())) << c.name << ": the same reason";
    if (c.exe.parent_path() != kBundle) fs::remove_all(c.exe.parent_path());
  }
  if (keep_desktop) DestroyWindow(keep_desktop);
}

}  // namespace
