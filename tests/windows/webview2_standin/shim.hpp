#pragma once
// The page's side of web messages, added before any script of the caller or the page:
// window.chrome.webview with postMessage and 'message' listeners, over a DevTools binding.

namespace standin {

inline constexpr const char* kBinding = "__webview2StandinPost";
inline constexpr const char* kDeliver = "__webview2StandinDeliver";

inline constexpr const char* kShim = R"JS((() => {
  const bindingName = '__webview2StandinPost';
  const binding = globalThis[bindingName];
  const target = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) {
      const text = JSON.stringify(message);
      (binding || globalThis[bindingName])(text === undefined ? 'null' : text);
    },
    addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
  });
  let chrome = globalThis.chrome;
  if (!chrome) {
    chrome = {};
    Object.defineProperty(globalThis, 'chrome', { value: chrome, configurable: true, enumerable: true });
  }
  Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
  Object.defineProperty(globalThis, '__webview2StandinDeliver', {
    value: (json) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
  });
})();)JS";

}  // namespace standin
