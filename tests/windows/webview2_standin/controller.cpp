#include "controller.hpp"

namespace standin {

namespace {

// Four-member JSON for the report; RECT{0, 0, 800, 600} gives
// {"left":0,"top":0,"right":800,"bottom":600}.
Json rect_json(const RECT& r) { return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}}; }

}  // namespace

Controller::Controller(Ref<WebView> view, HWND parent)
    : Counted("ICoreWebView2Controller"), view_(std::move(view)), parent_(parent) {}

// Runs from Counted::release when the count reaches zero. If Close already ran, closed_ skips a
// second close of the view.
void Controller::dispose() {
  // WebView2 closes a view whose controller nobody holds.
  if (!closed_) {
    closed_ = true;
    kept_.clear();
    if (view_) view_->close();
  }
  // Done in both cases, so the controller's reference to the view is dropped even after an
  // explicit Close.
  view_.reset();
}


HRESULT Controller::get_IsVisible(BOOL* value) {
  STANDIN_USABLE();
  if (value == nullptr) return E_POINTER;
  *value = visible_;
  return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL value) {
  STANDIN_USABLE();
  // Any nonzero BOOL is stored as TRUE, so get_IsVisible returns exactly TRUE or FALSE; putting 5
  // reads back as TRUE.
  visible_ = value ? TRUE : FALSE;
  report({{"kind", "visible"}, {"value", visible_ != FALSE}});
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  STANDIN_USABLE();
  if (bounds == nullptr) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  STANDIN_USABLE();
  bounds_ = bounds;
  report({{"kind", "bounds"}, {"bounds", rect_json(bounds)}});
  // The view gets width right - left and height bottom - top: RECT{10, 20, 810, 620} becomes 800
  // by 600.
  view_->set_size(bounds.right - bounds.left, bounds.bottom - bounds.top);
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
  STANDIN_USABLE();
  if (zoom == nullptr) return E_POINTER;
  *zoom = zoom_;
  return S_OK;
}

HRESULT Controller::put_ZoomFactor(double zoom) {
  STANDIN_USABLE();
  zoom_ = zoom;
  report({{"kind", "zoom"}, {"value", zoom}});
  return S_OK;
}

HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  STANDIN_USABLE();
  // Its result is not checked: STANDIN_USABLE has just passed on this same thread with the same
  // closed_, so its own check passes too. Zoom is reported before bounds.
  put_ZoomFactor(zoom);
  return put_Bounds(bounds);
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  STANDIN_USABLE();
  report({{"kind", "focus"}, {"reason", static_cast<int>(reason)}});
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  STANDIN_USABLE();
  if (parent == nullptr) return E_POINTER;
  *parent = parent_;
  return S_OK;
}

HRESULT Controller::put_ParentWindow(HWND parent) {
  STANDIN_USABLE();
  // Only stored and returned by get_ParentWindow; nothing is re-parented.
  parent_ = parent;
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  STANDIN_USABLE();
  // Accepted once the checks pass, with no other effect.
  return S_OK;
}

// Once closed_ is set, every later call through STANDIN_USABLE fails with ERROR_INVALID_STATE, a
// second Close included.
HRESULT Controller::Close() {
  STANDIN_USABLE();
  closed_ = true;
  kept_.clear();
  view_->close();
  report({{"kind", "closed"}});
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
  STANDIN_USABLE();
  if (view == nullptr) return E_POINTER;
  *view = Ref<WebView>(view_).detach();
  return S_OK;
}

// Each expansion defines an add_/remove_ pair that only stores or drops the handler in kept_.
// Close and dispose clear it.
#define KEPT_EVENT(Name, Handler)                                                             \
  HRESULT Controller::add_##Name(Handler* h, EventRegistrationToken* t) {                     \
    STANDIN_USABLE();                                                                                 \
    return kept_.add(h, t);                                                                   \
  }                                                                                           \
  HRESULT Controller::remove_##Name(EventRegistrationToken t) {                               \
    STANDIN_USABLE();                                                                                 \
    return kept_.remove(t);                                                                   \
  }
KEPT_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
KEPT_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
KEPT_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
KEPT_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
KEPT_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)

}  // namespace standin
