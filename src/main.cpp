#include <string>
#include <vector>

#include "assembly.hpp"

int main(int argc, char** argv) { return ostrel::run(std::vector<std::string>(argv, argv + argc)); }
