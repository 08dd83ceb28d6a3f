/*
 * Checks or turns on start-at-login by reading or writing one string value under a per-user
 * registry key. command() builds the line from the executable path and the launch arguments;
 * is_enabled compares the stored value with that line, and enable writes it. Both fail while the
 * value name is empty, so init or set_value_name must run first.
 */
#include "windows/autostart.hpp"

#include <windows.h>

#include "shell/process.hpp"
#include "windows/text.hpp"

namespace shell::os {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Owns an open registry key and closes it when it goes out of scope, on every return path.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

RunKeyAutostart::RunKeyAutostart(std::vector<std::string> launch_args, std::filesystem::path executable,
                                 std::wstring run_key)
    : launch_args_(std::move(launch_args)),
      executable_(std::move(executable)),
      run_key_(run_key.empty() ? kRunKey : std::move(run_key)) {}

Result<std::optional<int>> RunKeyAutostart::init(AppHandle& app) {
  value_name_ = app.config().product_name;
  return std::optional<int>{};
}

Result<std::wstring> RunKeyAutostart::command() const {
  if (executable_.empty()) return make_error("unable to find the running program");
  // The program is always quoted: an installation folder may hold spaces.
  std::wstring line = L"\"" + executable_.wstring() + L"\"";
  for (const auto& arg : launch_args_) line += L" " + quote_argument(widen(arg));
  return line;
}

Result<bool> RunKeyAutostart::is_enabled() {
  if (value_name_.empty()) return make_error("no name for the start-at-login value");
  auto expected = command();
  if (!expected) return expected.error();
  Key key;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key_.c_str(), 0, KEY_QUERY_VALUE, key.out());
  // A missing key means nothing was written, which is reported as disabled rather than as an
  // error.
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return make_error(error_text("unable to open the Run key", static_cast<DWORD>(status)));
  const std::wstring name = widen(value_name_);
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return make_error(error_text("unable to read the Run value", static_cast<DWORD>(status)));
  // A value of another type, such as a number, cannot hold this command, so it counts as disabled.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The first query returned only the size in bytes; one extra character leaves room for a
  // terminator the stored data may lack. If the value grows between the two queries, the second
  // one fails and an error is returned.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  if (status != ERROR_SUCCESS) return make_error(error_text("unable to read the Run value", static_cast<DWORD>(status)));
  // Cuts at the first NUL, dropping the terminator and the spare character.
  value.resize(wcsnlen(value.c_str(), value.size()));
  // Enabled means exactly the command this copy would write.
  return value == expected.value();
}

Result<void> RunKeyAutostart::enable() {
  if (value_name_.empty()) return make_error("no name for the start-at-login value");
  auto line = command();
  if (!line) return line.error();
  Key key;
  // Creates the key if it does not exist yet, so enabling also works when the Run key is absent.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, run_key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                   key.out(), nullptr);
  if (status != ERROR_SUCCESS) return make_error(error_text("unable to open the Run key", static_cast<DWORD>(status)));
  const std::wstring& value = line.value();
  // The byte count includes the terminating NUL: a 10-character line is written as 22 bytes.
  status = RegSetValueExW(key.get(), widen(value_name_).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) {
    return make_error(error_text("unable to write the Run value", static_cast<DWORD>(status)));
  }
  return {};
}

}  // namespace shell::os
