#pragma once
// The script the shell puts into its pages before their own scripts run: the command channel
// (`invoke`) and event channels, over a WebKit script message handler that answers by promise.

namespace shell::gtk {

inline constexpr const char* kMessageHandler = "ostrel";

inline constexpr const char* kInjectedScript = R"JS((() => {
  if (window.ostrelShell) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.ostrel;
  if (!handler) return;
  const channels = new Map();
  let nextChannel = 1;
  const toError = (e) => (e instanceof Error ? e : new Error(String(e)));
  const shell = {
    invoke(command, args) {
      let message;
      try {
        message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(toError(e));
      }
      return handler.postMessage(message).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw new Error(answer.error);
      }, (e) => { throw toError(e); });
    },
    openChannel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return id;
    },
    closeChannel(id) {
      channels.delete(id);
    },
    __emit(id, payload) {
      const onMessage = channels.get(id);
      if (!onMessage) return;
      try { onMessage(payload); } catch (e) { console.error(e); }
    },
  };
  Object.defineProperty(window, 'ostrelShell', { value: Object.freeze(shell), writable: false, configurable: false });
})();)JS";

}  // namespace shell::gtk
