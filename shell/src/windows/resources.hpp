#pragma once
// Resource ids shared by the program's resource script and the code that loads them.

#define SHELL_APP_ICON_ID 32512

#ifndef RC_INVOKED
namespace shell::os {
inline constexpr int kAppIconId = SHELL_APP_ICON_ID;
}
#endif
