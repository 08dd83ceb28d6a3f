#include <string>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"

int main(int argc, char** argv) {
  return ostrel::run(std::vector<std::string>(argv, argv + argc), shell::make_platform(ostrel::app_config()));
}
