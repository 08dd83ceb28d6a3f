// The baseline the program is measured against: one GTK window with one web view showing the
// same embedded page from the same ostrel:// origin, and nothing else (no application id on
// the bus, no tray, no bridge service, no command channel). The page polls the bridge itself.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "config.hpp"
#include "page_assets.hpp"
#include "shell/assets.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const shell::AssetServer*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  shell::ServedFile file = assets->serve(path ? path : "/");

  GBytes* bytes = g_bytes_new(file.body.data(), file.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(file.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, file.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file.content_type.c_str());
  for (const auto& [name, value] : file.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebContext* make_context(shell::AssetServer* assets) {
  const std::string name = "io.ostrel.bench-bare-window";
  const std::string data = std::string(g_get_user_data_dir()) + "/" + name;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + name;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(context, "ostrel", serve, assets, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ostrel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ostrel");
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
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
  gtk_widget_show_all(window);

  gtk_main();
  g_object_unref(context);
  return 0;
}
