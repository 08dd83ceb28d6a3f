// The system as support reads it: the Windows version and build, or the Linux distribution,
// desktop and kernel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "shell/platform.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32

// The build as the registry writes it, a source apart from the one the description reads.
std::string registry_build() {
  // RegGetValueW counts the buffer in bytes, so size starts at sizeof(value); the zeroed array
  // keeps the copied string terminated.
  wchar_t value[32] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber",
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    // A failed read gives "?", which the check below then looks for in place of a number.
    return "?";
  }
  std::string build;
  // Narrows each wide character with a plain cast, stopping at the terminator.
  for (const wchar_t* c = value; *c; ++c) build += static_cast<char>(*c);
  return build;
}

TEST(SystemDescription, NamesTheWindowsVersionAndBuild) {
  const auto said = shell::system_description();
  EXPECT_TRUE(said.starts_with("Windows ")) << said;
  EXPECT_NE(said.find(" (compilación " + registry_build()), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with(")")) << said;
}

#else

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  // Saves any earlier value first so the destructor can restore it; a null value unsets the
  // variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable when it had none before this object.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string pretty_name() {
  std::ifstream file("/etc/os-release");
  std::string line;
  while (std::getline(file, line)) {
    // Drops the 13-character prefix PRETTY_NAME=" and the closing quote: for PRETTY_NAME="Foo 1",
    // 19 characters, substr(13, 5) gives Foo 1.
    if (line.starts_with("PRETTY_NAME=\"")) return line.substr(13, line.size() - 14);
  }
  return "Linux";
}

TEST(SystemDescription, NamesTheDistributionTheDesktopAndTheKernel) {
  struct Case {
    const char* desktop;
    const char* session_name;
    const char* session_type;
    std::string said;
  };
  // The desktop name comes from XDG_CURRENT_DESKTOP, else DESKTOP_SESSION, else "desconocido"; the
  // session type appears in parentheses only when set.
  const Case cases[] = {
      {"GNOME", nullptr, "x11", " · escritorio GNOME (x11) · Linux "},
      {"ubuntu:GNOME", nullptr, "wayland", " · escritorio ubuntu:GNOME (wayland) · Linux "},
      {nullptr, "xfce", nullptr, " · escritorio xfce · Linux "},
      {nullptr, nullptr, nullptr, " · escritorio desconocido · Linux "},
  };
  for (const auto& c : cases) {
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
    ScopedEnv session("DESKTOP_SESSION", c.session_name);
    ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
    // rfind(..., 0) == 0 is a prefix test, so the kernel version after "Linux " is left unchecked.
    EXPECT_EQ(shell::system_description().rfind(pretty_name() + c.said, 0), 0u)
        << shell::system_description() << " for " << c.said;
  }
}

#endif

}  // namespace
