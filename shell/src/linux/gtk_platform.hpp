#pragma once
// The Linux platform: GtkApplication (single instance on the session bus), GTK windows
// hosting WebKitGTK views, the page's scheme and the command channel.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/assets.hpp"
#include "shell/platform.hpp"

namespace shell::os {

class GtkWindowImpl;

class GtkPlatform : public Platform {
 public:
  GtkPlatform(const AppConfig& config, const Result<std::filesystem::path>& executable);
  ~GtkPlatform() override;

  Result<void> open_display() override;
  Result<InstanceRole> claim_single_instance(const std::vector<std::string>& args) override;
  void post(std::function<void()> fn) override;
  bool on_ui_thread() const override;

  Result<std::shared_ptr<MenuItem>> create_menu_item(const std::string& id, const std::string& text,
                                                     bool enabled) override;
  Result<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) override;
  Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec, TrayCallbacks callbacks) override;

  // Used by windows and the scheme handler.
  const AssetServer& assets() const { return assets_; }
  WebKitWebContext* web_context();
  std::string page_origin() const;
  // Where pages come from: the development server when configured, else the page origin.
  std::string page_base() const;

 protected:
  void run_loop() override;
  void quit_loop() override;
  Result<std::shared_ptr<Window>> make_window(const WindowConfig& config) override;
  void release() override;
  Result<std::filesystem::path> user_cache_folder() override;
  void write_log(std::string_view line) override;

 private:
  static gint on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer self);
  void become_ready();

  AssetServer assets_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::string> args_;
  bool ready_ = false;
};

}  // namespace shell::os
