#pragma once
// On Wayland a program may raise its window only with a token from whoever the user acted in:
// the launcher of a second start, or the tray host before a click.

#include <string>

namespace shell::os {

// The next window presented uses `token`. Only a Wayland display takes one: on X11 the startup
// id of a second start reaches GTK on its own.
void use_activation_token(const std::string& token);

}  // namespace shell::os
