// Start at login through the Run value, in the Wine prefix's own registry: written, read back,
// "enabled" only for exactly this command, re-created after removal; a key the user may not
// write gives one log line; the program's assembly registers exactly this program with the one
// launch argument.

#include "windows/autostart.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include "assembly.hpp"
#include "config.hpp"
#include "shell/process.hpp"
#include "start_at_login.hpp"
#include "support/fake_platform.hpp"
#include "windows/text.hpp"

namespace {

// The path has a space and a non-ASCII letter, so the stored command must quote it and keep the
// letter through widening.
const std::wstring kExe = L"C:\\Program Files\\Ostrel prueba ñ\\ostrel-desktop.exe";

// Each test gets a key of its own under HKCU, named by its purpose and the process id, so
// concurrent runs do not share a key.
std::wstring test_key(const std::string& what) {
  return L"Software\\OstrelTests\\" + shell::os::widen(what) + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Returns nullopt on any read failure, including a missing value or one longer than the
// 1024-wide-character buffer; `size` is counted in bytes.
std::optional<std::wstring> read_value(const std::wstring& key, const std::wstring& name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

TEST(WindowsRunValue, WrittenReadBackExactAndRecreatedAfterRemoval) {
  const std::wstring key = test_key("run");
  // The arguments are the launch arguments, the program path and the key to write under.
  shell::os::RunKeyAutostart autostart({"--autostart"}, kExe, key);
  autostart.set_value_name("Ostrel");
  auto before = autostart.is_enabled();
  ASSERT_TRUE(before.ok()) << before.error().message;
  EXPECT_FALSE(before.value());

  ASSERT_TRUE(autostart.enable().ok());
  // The command is the quoted program path followed by the arguments, separated by spaces.
  EXPECT_EQ(read_value(key, L"Ostrel"), L"\"" + kExe + L"\" --autostart");
  EXPECT_TRUE(autostart.is_enabled().value());

  // Another program or other arguments under the same name are not "enabled".
  shell::os::RunKeyAutostart other_exe({"--autostart"}, L"C:\\otro\\ostrel-desktop.exe", key);
  other_exe.set_value_name("Ostrel");
  // is_enabled compares the whole stored command, so the same value name with another path or
  // other arguments reads as not enabled.
  EXPECT_FALSE(other_exe.is_enabled().value());
  shell::os::RunKeyAutostart other_args({}, kExe, key);
  other_args.set_value_name("Ostrel");
  EXPECT_FALSE(other_args.is_enabled().value());

  ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Ostrel"), ERROR_SUCCESS);
  // The value was deleted behind the object's back, so is_enabled must report the registry as it
  // is now.
  EXPECT_FALSE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(autostart.is_enabled().value());
  // The cleanup is reached only when no ASSERT above has stopped the test.
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST(WindowsRunValue, ADeniedKeyGivesOneLogLine) {
  const std::wstring key = test_key("denied");
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // An empty access list: nobody may open the key for writing any more.
  ACL empty{};
  // An ACL sized to hold nothing has no entries. Set as a protected DACL, it inherits nothing from
  // the parent key and grants no access.
  InitializeAcl(&empty, sizeof(empty), ACL_REVISION);
  ASSERT_EQ(SetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &empty, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(handle);

  auto autostart = std::make_shared<shell::os::RunKeyAutostart>(std::vector<std::string>{"--autostart"}, kExe, key);
  auto platform = std::make_unique<testing_support::FakePlatform>();
  // The raw pointer is kept before the platform is moved into the builder, so its log can be read
  // afterwards.
  auto* fake = platform.get();
  auto app = shell::Builder().facility(autostart).build(ostrel::app_config(), {"x"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  auto handle_app = app.value().handle();
  // ensure_start_at_login must turn the refused write into exactly one log line that starts with
  // kAutostartFailedLog and mentions `Run`.
  ostrel::ensure_start_at_login(handle_app);
  const auto lines = fake->log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(ostrel::kAutostartFailedLog)) << lines[0];
  EXPECT_NE(lines[0].find("Run"), std::string::npos) << lines[0];
}

TEST(WindowsRunValue, TheAssemblyRegistersThisProgramWithExactlyTheOneLaunchArgument) {
  auto app = ostrel::assemble(shell::running_executable())
                 .build(ostrel::app_config(), {"ostrel-desktop"}, std::make_unique<testing_support::FakePlatform>());
  ASSERT_TRUE(app.ok());
  auto autostart = app.value().handle().facility<shell::Autostart>();
  // The cast proves that on Windows the assembled autostart facility is the Run-value kind.
  auto run_key = std::dynamic_pointer_cast<shell::os::RunKeyAutostart>(autostart);
  ASSERT_NE(run_key, nullptr);
  auto running = shell::running_executable();
  ASSERT_TRUE(running.ok());
  auto command = run_key->command();
  ASSERT_TRUE(command.ok()) << command.error().message;
  EXPECT_EQ(command.value(), L"\"" + running.value().wstring() + L"\" --autostart");
}

}  // namespace
