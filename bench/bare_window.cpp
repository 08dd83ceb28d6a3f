// The baseline the program is measured against: one GTK window with one web view showing the
// same embedded page from the same ostrel:// origin, served by the shell's own scheme handler,
// and nothing else (no application id on the bus, no tray, no bridge service, no command
// channel). The page polls the bridge itself. With --hidden the window is never shown, as the
// program's after a login.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "config.hpp"
#include "linux/scheme.hpp"
#include "page_assets.hpp"
#include "shell/assets.hpp"

namespace {

WebKitWebContext* make_context(const shell::AssetServer* assets) {
  const std::string name = "io.ostrel.bench-bare-window";
  const std::string data = std::string(g_get_user_data_dir()) + "/" + name;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + name;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  shell::os::register_page_scheme(context, assets, ostrel::app_config().page_scheme);
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool hidden = argc > 1 && std::strcmp(argv[1], "--hidden") == 0;
  shell::AssetServer assets(ostrel::page_assets(), ostrel::kContentSecurityPolicy);
  WebKitWebContext* context = make_context(&assets);
  // The same geometry as the program's window, so that both draw the same number of pixels.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Ostrel");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 560);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = 380;
  hints.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "ostrel://localhost/index.html");
  gtk_widget_show(GTK_WIDGET(view));
  if (!hidden) gtk_widget_show(window);

  gtk_main();
  g_object_unref(context);
  return 0;
}
