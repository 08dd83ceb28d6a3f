#pragma once
// One window's WebView2: the page on its own origin from the embedded files, the command
// channel over web messages, navigation held to the page, and a new view on the same page
// when the browser process dies.

#include <memory>
#include <string>

#include "windows/webview2/engine.hpp"

namespace shell::os::wv {

class View final : public PageView {
 public:
  View(std::shared_ptr<Engine> engine, HWND area, std::string label, std::string url);
  ~View() override;

  void eval(const std::string& script) override;
  void fit() override;
  void set_visible(bool visible) override;
  void parent_moved() override;
  void focus() override;

 private:
  void start();
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void apply_settings();
  void add_handlers();
  void close();
  void log(const std::string& line);

  std::shared_ptr<Engine> engine_;
  HWND area_;
  std::string label_;
  // The page to open, and to open again after the browser process died.
  std::string url_;
  bool visible_;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> webview_;
  // Callbacks may arrive after the view is gone; they hold this weakly.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace shell::os::wv
