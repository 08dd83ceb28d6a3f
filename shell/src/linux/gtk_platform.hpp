#pragma once
// The Linux platform: GtkApplication (single instance on the session bus), GTK windows
// hosting WebKitGTK views, the page's scheme and the command channel.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "shell/assets.hpp"
#include "shell/platform.hpp"

namespace shell::gtk {

class GtkWindowImpl;

class GtkPlatform : public Platform {
 public:
  GtkPlatform(const AppConfig& config, const Result<std::filesystem::path>& executable);
  ~GtkPlatform() override;

  Result<void> open_display() override;
  Result<InstanceRole> claim_single_instance(const std::vector<std::string>& args) override;
  int run(LoopCallbacks callbacks) override;
  void close() override;
  bool request_exit(int code) override;
  void post(std::function<void()> fn) override;
  void run_and_wait(std::function<void()> fn) override;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  std::shared_ptr<Window> find_window(std::string_view label) override;

  Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                     bool enabled) override;
  Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) override;
  Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec, TrayCallbacks callbacks) override;

  Result<std::filesystem::path> resource_dir() override;
  Result<std::filesystem::path> cache_dir() override;
  void write_log(std::string_view line) override;

  // Used by windows and the scheme handler.
  const AppConfig& config() const { return config_; }
  const AssetServer& assets() const { return assets_; }
  LoopCallbacks& callbacks() { return callbacks_; }
  WebKitWebContext* web_context();
  std::string page_origin() const;
  // Where pages come from: the development server when configured, else the page origin.
  std::string page_base() const;

 private:
  static gint on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer self);
  void become_ready();

  AppConfig config_;
  AssetServer assets_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  LoopCallbacks callbacks_;
  std::vector<std::string> args_;
  std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
  std::atomic<bool> running_{false};
  std::atomic<bool> exiting_{false};
  bool ready_ = false;
  int exit_code_ = 0;
  std::filesystem::path resource_dir_;
  std::string resource_error_;
};

}  // namespace shell::gtk
