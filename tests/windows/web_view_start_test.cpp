// The real program under Wine, which has no WebView2 runtime: its start ends as a failed build
// does, with a reason the user's helper can act on and status 101, never a silent crash. The
// same when the loader DLL beside the program is missing or is not a DLL at all.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "shell/child_process.hpp"
#include "support/child_events.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::collect;

const fs::path kBundle = fs::path(OSTREL_BUNDLE_DIR);
constexpr const char* kPrefix = "error while building Ostrel desktop app: ";

struct Start {
  std::optional<int> code;
  std::vector<std::string> err;
};

Start start(const fs::path& exe) {
  auto children = shell::make_child_processes();
  auto child = children->spawn({exe.string(), {}, {}, std::nullopt});
  if (!child.ok()) return {std::nullopt, {"spawn: " + child.error().message}};
  const auto c = collect(child.value().events, std::chrono::seconds(60));
  Start s;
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
  for (const auto& c : cases) {
    const Start s = start(c.exe);
    ASSERT_TRUE(s.code.has_value()) << c.name << ": the program did not end";
    EXPECT_EQ(*s.code, 101) << c.name;
    ASSERT_FALSE(s.err.empty()) << c.name;
    const std::string& line = s.err.front();
    EXPECT_TRUE(line.starts_with(std::string(kPrefix) + c.reason)) << c.name << ": " << line;
    if (c.exe.parent_path() != kBundle) fs::remove_all(c.exe.parent_path());
  }
}

}  // namespace
