/*
 * Builds one application window: a GTK window holding a stack with a WebKit view, which loads the
 * shell's start page with the injected script that opens the command channel. Page messages arrive
 * through the user content manager. They are refused unless the view still shows the shell's own
 * page, and are otherwise passed to the platform with a respond callback that answers on the main
 * thread. Navigations and new windows that leave the page are refused and logged. When the web
 * process ends, the view is reloaded while the reload limit allows; after that a message with a
 * retry button takes its place in the stack.
 */
#include "gtk_window.hpp"

#include "gtk_platform.hpp"
#include "injected_script.hpp"
#include "page_policy.hpp"
#include "pixbuf.hpp"

namespace shell::os {

namespace {

// Used by the window methods once destroy has cleared window_.
Result<void> not_alive() { return Error{"the window no longer exists"}; }

// Long addresses (data: URLs) are cut in the log.
constexpr std::size_t kMaxLoggedAddress = 200;

// A null uri logs as an empty address. A 300-byte data: URL, for example, is cut to its first 200
// bytes followed by an ellipsis.
std::string refused_line(const GtkPlatform& platform, const char* what, const char* uri) {
  std::string address = uri ? uri : "";
  if (address.size() > kMaxLoggedAddress) address = address.substr(0, kMaxLoggedAddress) + "…";
  return platform.config().log_prefix + what + " refused: " + address;
}

// The window shows one small local page: no media, no 3D, no audio, no back-forward cache,
// nothing to fix for other sites. What the page never uses stays off in its web process.
void settle_for_one_local_page(WebKitSettings* settings) {
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
  // The page needs no GPU, and drawing it without one keeps it off WebKit's DMA-BUF renderer,
  // which leaves the window blank with some drivers.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

// The content manager gets its handler and script before the view is created with it, and the
// view's settings are tightened before the first load starts.
GtkWindowImpl::GtkWindowImpl(GtkPlatform& platform, GtkApplication* app, const WindowConfig& config)
    : platform_(platform), label_(config.label), failed_texts_(config.page_failed) {
  window_ = gtk_application_window_new(app);
  // The new window is a floating reference; sinking it gives this object a reference of its own,
  // which destroy releases after gtk_widget_destroy.
  g_object_ref_sink(window_);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.size.width, config.size.height);
  gtk_window_set_resizable(win, config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(win, config.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(win, config.closable ? TRUE : FALSE);
  gtk_window_set_accept_focus(win, TRUE);
  gtk_window_set_focus_on_map(win, config.focus ? TRUE : FALSE);
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // Only configured limits go into the hints, and the mask tells GTK which fields to read, so the
  // zeroed fields of an unset minimum or maximum are ignored.
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_size) {
    hints.min_width = config.min_size->width;
    hints.min_height = config.min_size->height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_size) {
    hints.max_width = config.max_size->width;
    hints.max_height = config.max_size->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  // A missing icon, or one that pixbuf_of cannot turn into an image, leaves the window without an
  // icon.
  if (auto icon = platform.config().default_window_icon) {
    if (auto pixbuf = pixbuf_of(*icon)) gtk_window_set_icon(win, pixbuf.get());
  }

  const std::string& handler = platform.config().page_message_handler;
  content_ = webkit_user_content_manager_new();
  // The detail after the colons limits the signal to messages sent to the configured handler name.
  g_signal_connect(content_, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message),
                   this);
  // A null world name registers the handler in the page's default script world, where the injected
  // script runs.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
  const std::string injected = injected_script(platform.config(), PageTransport::ScriptMessageHandler);
  // Injected into the top frame at document start, so the channel exists before any of the page's
  // own scripts run.
  WebKitUserScript* script = webkit_user_script_new(injected.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  // The content manager keeps its own reference to the script, so this one is dropped.
  webkit_user_script_unref(script);

  // The web context and content manager are construct-time properties, hence g_object_new. The
  // view's floating reference is taken over by the stack it is added to.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform.web_context(),
                                       "user-content-manager", content_, nullptr));
  settle_for_one_local_page(webkit_web_view_get_settings(view_));
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  stack_ = gtk_stack_new();
  gtk_container_add(GTK_CONTAINER(stack_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), stack_);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(stack_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  webkit_web_view_load_uri(view_, start_url(platform.config(), config).c_str());
  // The contents are already shown, so a window created hidden is ready when show is later called.
  if (config.visible) gtk_widget_show(window_);
}

GtkWindowImpl::~GtkWindowImpl() { destroy(); }

void GtkWindowImpl::destroy() {
  // window_ marks a live window, so a second call, including the one from the destructor, returns
  // here.
  if (!window_) return;
  // Handlers are disconnected first so that no signal raised during teardown calls back into this
  // object.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  // Destroying the window also destroys the stack, view and failure message inside it; only
  // window_ and content_ are references this object holds itself.
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  g_object_unref(content_);
  window_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
  stack_ = nullptr;
  failed_ = nullptr;
}

Result<void> GtkWindowImpl::show() {
  if (!window_) return not_alive();
  // Hidden windows come back where the user left them.
  if (saved_position_ && !gtk_widget_get_visible(window_)) {
    gtk_window_move(GTK_WINDOW(window_), saved_position_->first, saved_position_->second);
  }
  gtk_widget_show(window_);
  return {};
}

Result<void> GtkWindowImpl::hide() {
  if (!window_) return not_alive();
  // The position is saved only while the window is visible, so hiding an already hidden window
  // keeps the earlier saved position.
  if (gtk_widget_get_visible(window_)) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    saved_position_ = {x, y};
  }
  gtk_widget_hide(window_);
  return {};
}

Result<void> GtkWindowImpl::unminimize() {
  if (!window_) return not_alive();
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Result<void> GtkWindowImpl::minimize() {
  if (!window_) return not_alive();
  GtkWindow* win = GTK_WINDOW(window_);
  // Asked before it is shown, an X11 window appears minimized without a flash; a Wayland one
  // can only be minimized once it is on the screen, so it is asked again after.
  gtk_window_iconify(win);
  if (!gtk_widget_get_visible(window_)) {
    (void)show();
    gtk_window_iconify(win);
  }
  return {};
}

Result<bool> GtkWindowImpl::is_visible() {
  // A destroyed window gives an error rather than false.
  if (!window_) return not_alive().error();
  return gtk_widget_get_visible(window_) != FALSE;
}

// A visible but iconified window counts as not shown. Before the window is realized there is no
// GdkWindow, and a visible window then counts as shown.
bool GtkWindowImpl::is_shown() const {
  if (!window_ || !gtk_widget_get_visible(window_)) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return !gdk || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

Result<void> GtkWindowImpl::set_focus() {
  if (!window_) return not_alive();
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  return {};
}

void GtkWindowImpl::eval(std::string script) {
  if (!view_) return;
  // No cancellable, callback or result is passed, so script errors are never seen here. After
  // destroy the script is dropped.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Each close attempt goes to the platform first. Returning TRUE marks the event handled and keeps
// the window open; FALSE lets GTK's default handling close it.
gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  WindowEvent event{WindowEventKind::CloseRequested};
  w->platform_.deliver_window_event(w->label_, event);
  return event.close_prevented ? TRUE : FALSE;
}

// Only the shell's own page may talk to the native side.
bool GtkWindowImpl::from_own_page() const {
  // The current URI is checked on every message, so a page that somehow replaced the shell's page
  // still cannot use the channel. No URI means no access.
  const gchar* uri = webkit_web_view_get_uri(view_);
  return uri && is_own_page(uri, platform_.page_base());
}

// Returning TRUE tells WebKit the message is handled and that the reply is given, either at once
// as an error or later through message.respond.
gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (!w->from_own_page()) {
    webkit_script_message_reply_return_error_message(reply, "the command channel is closed to this page");
    return TRUE;
  }
  // jsc_value_to_string returns a new copy, freed once it is copied into the message; a null
  // result becomes empty text.
  gchar* text = jsc_value_to_string(value);
  PageMessage message;
  message.window = w->label_;
  message.text = text ? text : "";
  g_free(text);

  JSCContext* context = jsc_value_get_context(value);
  // The JS context and the reply are referenced so they outlive this call until respond runs. The
  // posted task drops both references after it returns the value.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  GtkPlatform* platform = &w->platform_;
  // The reply may come from any thread; the answer is handed over on the main thread.
  message.respond = [platform, context, reply](std::string answer) {
    platform->post([context, reply, answer = std::move(answer)]() {
      // The answer goes back as a string, which the injected script parses as JSON with ok, value
      // and error fields.
      JSCValue* result = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  platform->deliver_page_message(message);
  return TRUE;
}

// The window shows the shell's own page and nothing else: a link, a script, or a file or
// address dropped on the window would otherwise take the view away from it for good.
gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer self) {
  // Only navigation and new-window decisions are judged here. Returning FALSE leaves responses and
  // other decisions to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* w = static_cast<GtkWindowImpl*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                          : NavigationKind::InPlace;
  // An allowed request returns FALSE so WebKit proceeds as usual; a request without a URI is
  // refused.
  if (uri && navigation_allowed(kind, uri, w->platform_.page_base())) return FALSE;
  w->platform_.log(
      refused_line(w->platform_, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window" : "navigation",
                   uri));
  // The decision is ignored explicitly, and TRUE keeps WebKit's default handling from acting on
  // it.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  const std::string ended = w->platform_.config().log_prefix + "the page's web process ended (reason " +
                            std::to_string(static_cast<int>(reason)) + ")";
  // The reload limit chooses between another automatic reload and giving up. A page whose process
  // ends again after each reload reaches the failure message once allow refuses.
  if (w->reloads_.allow(ReloadLimit::Clock::now())) {
    w->platform_.log(ended + "; reloading it");
    webkit_web_view_reload(view);
    return;
  }
  w->platform_.log(ended + " again; showing a message in its place until asked to retry");
  w->show_page_failed();
}

void GtkWindowImpl::show_page_failed() {
  // The message is built once and kept in the stack; later failures only switch the stack back to
  // it.
  if (!failed_) {
    failed_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_halign(failed_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(failed_, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(failed_), 24);
    GtkWidget* label = gtk_label_new(failed_texts_.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 36);
    GtkWidget* retry = gtk_button_new_with_label(failed_texts_.retry.c_str());
    gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
    g_signal_connect(retry, "clicked", G_CALLBACK(on_retry), this);
    gtk_box_pack_start(GTK_BOX(failed_), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(failed_), retry, FALSE, FALSE, 0);
    // Shown before it joins the stack, because a stack can only make a visible child its visible
    // one.
    gtk_widget_show_all(failed_);
    gtk_container_add(GTK_CONTAINER(stack_), failed_);
  }
  gtk_stack_set_visible_child(GTK_STACK(stack_), failed_);
}

void GtkWindowImpl::on_retry(GtkButton*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  w->platform_.log(w->platform_.config().log_prefix + "reloading the page, as asked");
  // The reset gives the page its full allowance of automatic reloads again after a retry the user
  // asked for.
  w->reloads_.reset();
  gtk_stack_set_visible_child(GTK_STACK(w->stack_), GTK_WIDGET(w->view_));
  webkit_web_view_reload(w->view_);
}

}  // namespace shell::os
