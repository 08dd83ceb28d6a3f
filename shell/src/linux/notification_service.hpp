#pragma once
// Whether the session has a desktop notification service: GNOME's own, or one that owns or can
// be started under the freedesktop name.

#include <gio/gio.h>

#include "shell/result.hpp"

namespace shell::os {

// An error naming what is missing when nothing would show a notification.
Result<void> find_notification_service(GDBusConnection* bus);

}  // namespace shell::os
