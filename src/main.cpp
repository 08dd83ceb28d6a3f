#include <string>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"

int main(int argc, char** argv) {
  return ostrel::run(shell::program_arguments(argc, argv), shell::make_platform(ostrel::app_config()));
}
