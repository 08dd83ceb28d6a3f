// The Windows version and build: the numbers from RtlGetVersion, which no compatibility shim
// bends, and the release name (DisplayVersion, "23H2") and update revision from the registry.

#include <windows.h>

#include <string>

#include "shell/platform.hpp"
#include "windows/os_version.hpp"
#include "windows/text.hpp"

namespace shell {
namespace {

constexpr const wchar_t* kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::wstring registry_text(const wchar_t* name) {
  wchar_t value[128] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersion, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

bool registry_number(const wchar_t* name, DWORD& number) {
  DWORD size = sizeof(number);
  return RegGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersion, name, RRF_RT_REG_DWORD, nullptr, &number, &size) ==
         ERROR_SUCCESS;
}

// The name people know the version by. Windows 11 still says 10.0; its builds start at 22000.
std::string version_name(const OSVERSIONINFOW& info) {
  const auto major = info.dwMajorVersion;
  const auto minor = info.dwMinorVersion;
  if (major == 10) return info.dwBuildNumber >= 22000 ? "Windows 11" : "Windows 10";
  if (major == 6 && minor == 1) return "Windows 7";
  if (major == 6 && minor == 2) return "Windows 8";
  if (major == 6 && minor == 3) return "Windows 8.1";
  return "Windows " + std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::string system_description() {
  OSVERSIONINFOW info;
  if (!os::real_version(info)) return "Windows";
  std::string name = version_name(info);
  std::wstring release = registry_text(L"DisplayVersion");
  if (release.empty()) release = registry_text(L"ReleaseId");
  if (!release.empty()) name += " " + os::narrow(release);
  std::string build = std::to_string(info.dwBuildNumber);
  if (DWORD revision = 0; registry_number(L"UBR", revision)) build += "." + std::to_string(revision);
  return name + " (compilación " + build + ")";
}

}  // namespace shell
