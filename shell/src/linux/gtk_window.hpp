#pragma once
// One GTK window with its WebKit view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "reload_limit.hpp"
#include "shell/platform.hpp"

namespace shell::os {

class GtkPlatform;

class GtkWindowImpl : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(GtkPlatform& platform, GtkApplication* app, const WindowConfig& config);
  ~GtkWindowImpl() override;

  std::string label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> minimize() override;
  Result<bool> is_visible() override;
  bool is_shown() const override;
  void eval(std::string script) override;

  void destroy() override;
  // The view the page is shown in, as its settings are set.
  WebKitWebView* web_view() const { return view_; }

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_retry(GtkButton* button, gpointer self);
  bool from_own_page() const;
  void show_page_failed();

  GtkPlatform& platform_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* stack_ = nullptr;    // the view, or the message that takes its place
  GtkWidget* failed_ = nullptr;   // the message, made the first time it is needed
  PageFailedTexts failed_texts_;
  ReloadLimit reloads_;
  std::optional<std::pair<int, int>> saved_position_;
};

}  // namespace shell::os
