#pragma once
// The notification-area icon (Shell_NotifyIconW, version 4) and its menu.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/platform.hpp"

namespace shell::os {

class WinPlatform;

class WinMenuItem final : public MenuItem {
 public:
  WinMenuItem(std::string id, std::string text, bool enabled)
      : id_(std::move(id)), text_(std::move(text)), enabled_(enabled) {}

  std::string id() const override { return id_; }
  std::string text() const override { return text_; }
  bool enabled() const override { return enabled_; }
  // The menu is built from the items each time it opens, so a change needs only the new text.
  Result<void> set_text(const std::string& text) override {
    text_ = text;
    return {};
  }

 private:
  const std::string id_;
  std::string text_;
  const bool enabled_;
};

class WinTray final : public TrayIcon {
 public:
  static Result<std::shared_ptr<TrayIcon>> create(WinPlatform& platform, TraySpec spec, TrayCallbacks callbacks);
  WinTray(WinPlatform& platform, TraySpec spec, TrayCallbacks callbacks);
  ~WinTray() override;

  std::string id() const override { return spec_.id; }
  // From any thread: each one runs on the user-interface thread, where the icon lives.
  Result<void> set_icon(const Image& icon) override;
  Result<void> set_tooltip(const std::string& text) override;
  // A balloon with the icon's own picture; a new one replaces the one shown.
  Result<void> notify(const std::string& title, const std::string& body) override;
  // "Shell_NotifyIcon" while the taskbar holds the icon (read on the user-interface thread).
  std::string shown_by() const override;

  // The popup menu as it is shown now: one item per menu item, command ids from 1 in order.
  HMENU build_menu() const;
  HWND window() const { return hwnd_; }
  // What the icon shows now (read on the user-interface thread).
  HICON icon() const { return icon_; }
  const std::wstring& tooltip() const { return tooltip_; }
  // The message the icon's events arrive with.
  static constexpr UINT kCallbackMessage = WM_APP + 2;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  // The record naming this icon, for Shell_NotifyIconW.
  NOTIFYICONDATAW icon_data() const;
  Result<void> add_icon();
  // Adds the icon now, or tries again after a growing pause until the taskbar takes it.
  void add_or_retry();
  void show_menu(POINT at);
  void choose(UINT command);

  WinPlatform& platform_;
  TraySpec spec_;
  TrayCallbacks callbacks_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool own_icon_ = false;
  std::wstring tooltip_;
  UINT taskbar_created_ = 0;
  bool shown_ = false;
  UINT retry_ms_ = 0;  // the pause before the next try; 0 while no try is planned
};

}  // namespace shell::os
