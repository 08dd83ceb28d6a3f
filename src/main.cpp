#include <string>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"
#include "shell/platform.hpp"
#include "shell/process.hpp"

int main(int argc, char** argv) {
  // Read once, first: once an update has swapped the bundle, the running file is the replaced one.
  const auto executable = shell::running_executable();
  return ostrel::run(shell::program_arguments(argc, argv), executable,
                     shell::make_platform(ostrel::app_config(), executable), shell::show_fatal_error);
}
