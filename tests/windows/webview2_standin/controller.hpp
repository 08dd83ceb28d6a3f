/*
 * Declares the controller that the environment hands to the caller once a view is ready. It is a
 * Counted COM object: STANDIN_UNKNOWN answers QueryInterface for IUnknown and
 * ICoreWebView2Controller only. It holds its own Ref to the WebView, so the view stays alive while
 * the controller is alive. The closed_ flag is shared by Close, dispose and every method's
 * usability check.
 */
#pragma once
// The view's host side: bounds, visibility, zoom and focus are recorded in the report; the size
// also sets the page's viewport. Close ends the view and releases every handler.

#include "webview.hpp"

namespace standin {

class Controller final : public ICoreWebView2Controller, public Counted {
 public:
  // Takes over the passed view reference; parent is stored as given and read back by
  // get_ParentWindow.
  Controller(Ref<WebView> view, HWND parent);
  STANDIN_UNKNOWN(ICoreWebView2Controller, IID_ICoreWebView2Controller)

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;

 private:
  // Called once the count reaches zero; closes the view unless Close already did, then drops
  // view_.
  void dispose() override;

  // Reset only in dispose.
  Ref<WebView> view_;
  HWND parent_;
  // Set by Close or dispose; from then on every interface method fails.
  bool closed_ = false;
  // Starts visible until put_IsVisible says otherwise.
  BOOL visible_ = TRUE;
  // All zero until the first put_Bounds or SetBoundsAndZoomFactor.
  RECT bounds_{};
  // A zoom factor of 1.0 until put_ZoomFactor.
  double zoom_ = 1.0;
  // Handlers for all five controller events, kept only to be released on Close or dispose.
  Kept kept_;
};

}  // namespace standin
