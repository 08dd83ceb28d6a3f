#pragma once
// The picture a window shows until the desktop finds the application's own icon.

#include "shell/config.hpp"

namespace ostrel {

// 16×16, 8 bits per channel RGBA (1,024 bytes), straight alpha; drawn from icons/ostrel.svg.
shell::Image default_window_icon();

}  // namespace ostrel
