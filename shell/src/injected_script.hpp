#pragma once
// The script the shell puts into its pages before their own scripts run: the command channel
// (`invoke`, answered by promise) and the event channels, under the global the configuration
// names. Only the way a call reaches the native side differs between web views.

#include <string>

#include "shell/config.hpp"

namespace shell {

enum class PageTransport {
  // A script message handler that answers each post by promise (WebKit).
  ScriptMessageHandler,
  // Web messages both ways; calls and answers carry an id (WebView2).
  WebMessage,
};

std::string injected_script(const AppConfig& config, PageTransport transport);

}  // namespace shell
