/*
 * Startup helpers for Windows: the command line is read again from the system in UTF-16 and turned
 * into UTF-8 arguments, with a modal error box and the executable's file name.
 */
#include <windows.h>
#include <shellapi.h>

#include "shell/platform.hpp"
#include "windows/text.hpp"

namespace shell {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // When the system cannot split the line, the C runtime's argv is used as given.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void show_fatal_error(std::string_view title, std::string_view reason) {
  MessageBoxW(nullptr, win::widen(reason).c_str(), win::widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace shell

namespace shell {

std::string executable_name(std::string_view name) { return std::string(name) + ".exe"; }

}  // namespace shell
