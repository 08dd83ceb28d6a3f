#pragma once
// One environment: one DevTools connection to the harness's browser. It makes the views (a
// browser target each, paused until the view has set it up), routes the browser's events to
// them, and holds new windows opened by a view until the view's caller has decided on them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addresses.hpp"
#include "com.hpp"
#include "devtools.hpp"
#include "handlers.hpp"

namespace standin {

class WebView;

class Environment final : public ICoreWebView2Environment, public Counted {
 public:
  Environment(std::shared_ptr<DevTools> tools, Addresses addresses, std::string version);
  STANDIN_UNKNOWN(ICoreWebView2Environment, IID_ICoreWebView2Environment)

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;

  // Sets up the browser side; `ready` runs on the user-interface thread with success or not.
  void start(std::function<void(bool)> ready);

  DevTools& tools() { return *tools_; }
  const Addresses& addresses() const { return addresses_; }
  void forget(WebView* view);

 private:
  struct Creating {
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
    HWND parent = nullptr;
    std::string target;  // known once the browser answered
  };

  void dispose() override;
  void on_event(const std::string& method, const Json& params, const std::string& session);
  void on_attached(const Json& params);
  void claim(std::shared_ptr<Creating> creating, const std::string& session);
  void let_go(const std::string& session, bool waiting);
  void release_unclaimed();
  void on_closed();

  std::shared_ptr<DevTools> tools_;
  Addresses addresses_;
  std::string version_;
  bool connected_ = true;
  std::vector<std::shared_ptr<Creating>> creating_;
  std::map<std::string, std::pair<std::string, bool>> unclaimed_;  // target -> session, waiting
  std::map<std::string, WebView*> by_session_;
  std::map<std::string, WebView*> by_target_;
  Kept kept_;
};

}  // namespace standin
