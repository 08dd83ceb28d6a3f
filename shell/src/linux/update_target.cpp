/*
 * Names the Linux x86_64 update package and its tar install kind.
 */
#include "shell/updater.hpp"

namespace shell {

std::string platform_update_target() { return "linux-x86_64"; }
std::string platform_install_kind() { return "tar"; }

}  // namespace shell
