// The Linux distribution (os-release), the desktop the session says it runs, and the kernel.

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/platform.hpp"

namespace shell {
namespace {

// A value of os-release, written in the shell's quoting: quotes around it, backslashes before
// the characters that need them.
std::string unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string os_release_field(const char* path, const std::string& field) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with(field + "=")) return unquote(line.substr(field.size() + 1));
  }
  return {};
}

std::string distribution() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto name = os_release_field(path, "PRETTY_NAME"); !name.empty()) return name;
  }
  return "Linux";
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string desktop() {
  std::string name = environment("XDG_CURRENT_DESKTOP");
  if (name.empty()) name = environment("DESKTOP_SESSION");
  std::string text = "escritorio " + (name.empty() ? std::string("desconocido") : name);
  if (auto session = environment("XDG_SESSION_TYPE"); !session.empty()) text += " (" + session + ")";
  return text;
}

}  // namespace

std::string system_description() {
  std::string text = distribution() + " · " + desktop();
  struct utsname names {};
  if (uname(&names) == 0) text += " · Linux " + std::string(names.release);
  return text;
}

}  // namespace shell
