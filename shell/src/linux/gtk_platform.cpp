#include "gtk_platform.hpp"

#include <glib-unix.h>
#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "activation.hpp"
#include "argv.hpp"
#include "gtk_window.hpp"
#include "page_policy.hpp"
#include "scheme.hpp"
#include "tray.hpp"

namespace shell::os {

namespace {

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// A logout or a plain `kill` ends the program like "Salir" does, bridge service included.
gboolean on_terminate_signal(gpointer data) {
  static_cast<GtkPlatform*>(data)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

// The desktop's own "Quit" (GNOME's dash, KDE's task manager) ends the program the same way.
void on_quit_action(GSimpleAction*, GVariant*, gpointer data) { static_cast<GtkPlatform*>(data)->request_exit(0); }

// The token a second start leaves for the window it asks to show; a newer GLib adds the same
// key itself, and the running copy reads the first of two.
struct ShellApplication {
  GtkApplication parent;
};
struct ShellApplicationClass {
  GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(ShellApplication, shell_application, GTK_TYPE_APPLICATION)

void shell_application_add_platform_data(GApplication* app, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(shell_application_parent_class)->add_platform_data(app, builder);
  const gchar* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) {
    g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
  }
}

void shell_application_class_init(ShellApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = shell_application_add_platform_data;
}

void shell_application_init(ShellApplication*) {}

}  // namespace

GtkPlatform::GtkPlatform(const AppConfig& config, const Result<std::filesystem::path>& executable)
    : Platform(config, executable), assets_(config.assets, config.content_security_policy) {
  app_ = GTK_APPLICATION(g_object_new(shell_application_get_type(), "application-id", config.identifier.c_str(),
                                      "flags", G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit_action), this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit));
  g_object_unref(quit);
}

GtkPlatform::~GtkPlatform() { close(); }

void GtkPlatform::release() {
  if (context_) g_object_unref(std::exchange(context_, nullptr));
  if (app_) g_object_unref(std::exchange(app_, nullptr));
}

std::string GtkPlatform::page_origin() const { return shell::page_origin(config()); }

std::string GtkPlatform::page_base() const { return shell::page_base(config()); }

WebKitWebContext* GtkPlatform::web_context() {
  if (context_) return context_;
  const std::string data = std::string(g_get_user_data_dir()) + "/" + config().identifier;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + config().identifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One local page, never browsed: the smallest memory and resource caches WebKit offers.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context_, &assets_, config().page_scheme);
  return context_;
}

// Checked here because GTK, left to find out on its own once the loop starts, prints a warning
// and ends the process with status 1.
Result<void> GtkPlatform::open_display() {
  // Docks find the desktop entry, and with it the icon, by the window's class on X11 and its
  // app id on Wayland: both are the application id, the entry's name.
  g_set_prgname(config().identifier.c_str());
  if (gtk_init_check(nullptr, nullptr)) {
    gdk_set_program_class(config().identifier.c_str());
    return {};
  }
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  const char* x11 = g_getenv("DISPLAY");
  std::string which = wayland && *wayland ? std::string("WAYLAND_DISPLAY=") + wayland
                      : x11 && *x11       ? std::string("DISPLAY=") + x11
                                          : std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
  return Error{"cannot open the display (" + which + ")"};
}

Result<InstanceRole> GtkPlatform::claim_single_instance(const std::vector<std::string>& args) {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    Error e{error ? error->message : "unable to register the application"};
    g_clear_error(&error);
    return e;
  }
  if (!g_application_get_is_remote(G_APPLICATION(app_))) return InstanceRole::Primary;
  // Hand the command line to the running copy; it shows its window.
  args_ = args;
  auto argv = argv_of(args_);
  g_application_run(G_APPLICATION(app_), static_cast<int>(args_.size()), argv.data());
  return InstanceRole::HandedOver;
}

gint GtkPlatform::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    self->become_ready();
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  // GTK took the startup id already; on Wayland the launcher's token is the one that counts.
  if (GVariant* platform_data = g_application_command_line_get_platform_data(command_line)) {
    const gchar* token = nullptr;
    if (g_variant_lookup(platform_data, "activation-token", "&s", &token)) use_activation_token(token);
    g_variant_unref(platform_data);
  }
  self->deliver_handover(std::move(args), cwd ? cwd : "");
  return 0;
}

void GtkPlatform::become_ready() {
  if (ready_) return;
  ready_ = true;
  // The application stays up with its windows hidden: only an exit request ends it.
  g_application_hold(G_APPLICATION(app_));
  deliver_ready();
}

void GtkPlatform::run_loop() {
  if (args_.empty()) args_ = {config().package_name};
  const guint term = g_unix_signal_add(SIGTERM, on_terminate_signal, this);
  const guint hup = g_unix_signal_add(SIGHUP, on_terminate_signal, this);
  const guint intr = g_unix_signal_add(SIGINT, on_terminate_signal, this);
  auto argv = argv_of(args_);
  // Only the program name goes to GApplication: the program reads its own arguments.
  g_application_run(G_APPLICATION(app_), 1, argv.data());
  for (guint source : {term, hup, intr}) g_source_remove(source);
}

void GtkPlatform::quit_loop() {
  g_application_release(G_APPLICATION(app_));
  g_application_quit(G_APPLICATION(app_));
}

void GtkPlatform::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

bool GtkPlatform::on_ui_thread() const { return g_main_context_is_owner(g_main_context_default()); }

Result<std::shared_ptr<Window>> GtkPlatform::make_window(const WindowConfig& config) {
  return std::shared_ptr<Window>(std::make_shared<GtkWindowImpl>(*this, app_, config));
}

Result<std::shared_ptr<MenuItem>> GtkPlatform::create_menu_item(const std::string& id, const std::string& text,
                                                                bool enabled) {
  return make_menu_item(id, text, enabled);
}

Result<std::shared_ptr<Menu>> GtkPlatform::create_menu(std::vector<std::shared_ptr<MenuItem>> items) {
  return make_menu(std::move(items));
}

Result<std::shared_ptr<TrayIcon>> GtkPlatform::create_tray(TraySpec spec, TrayCallbacks callbacks) {
  return make_tray(*this, config(), std::move(spec), std::move(callbacks));
}

Result<std::filesystem::path> GtkPlatform::user_cache_folder() { return std::filesystem::path(g_get_user_cache_dir()); }

void GtkPlatform::write_log(std::string_view line) {
  std::string text(line);
  text += '\n';
  // One write per line so that lines from several threads never interleave.
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace shell::os
