#include "config.hpp"

#include "page_assets.hpp"
#include "window_icon.hpp"

namespace ostrel {

namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = kMainWindow;
  w.url = "index.html";
  w.title = kProductName;
  w.size = {420, 560};
  w.min_size = shell::Size{380, 520};
  w.center = true;
  w.visible = false;  // the setup step shows it unless started at login
  w.resizable = w.closable = true;
  w.decorations = true;
  w.focus = true;
  // In place of the page when its web process keeps ending; the tray and the bridge go on.
  w.page_failed = {std::string("No se pudo mostrar la ventana.\n") + kProductName + " sigue vigilando tu negocio.",
                   "Reintentar"};
  return w;
}

// What the page of "main" may call. Start at login and child processes are native-only.
shell::Capability main_capability() {
  return {kMainWindow,
          {"update_tray", "notify", "updater_check", "updater_download", "updater_install", "resource_close",
           "process_restart", "process_exit", "support_details"}};
}

}  // namespace

shell::AppConfig app_config() {
  shell::AppConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.package_name = kPackageName;
  c.log_prefix = kLogPrefix;
  c.windows = {main_window()};
  c.content_security_policy = kContentSecurityPolicy;
  c.page_scheme = "ostrel";
  c.page_object = "ostrelShell";
  c.page_message_handler = "ostrel";
  c.assets = page_assets();
  if (*kDevUrl) c.dev_url = kDevUrl;
  c.capabilities = {main_capability()};
  c.default_window_icon = default_window_icon();
  return c;
}

}  // namespace ostrel
