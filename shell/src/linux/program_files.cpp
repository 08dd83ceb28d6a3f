/*
 * Linux versions of three platform calls: arguments as given, no fatal-error dialog, executable
 * name unchanged.
 */
#include "shell/platform.hpp"

namespace shell {

std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void show_fatal_error(std::string_view, std::string_view) {}

std::string executable_name(std::string_view name) { return std::string(name); }

}  // namespace shell
