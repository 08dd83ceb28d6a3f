/*
 * Builds the page bootstrap script as text: a guarded immediately-invoked function that takes one
 * transport fragment defining send, adds the shared channel fragment, then puts in the configured
 * global and handler names as JSON string literals. A transport fragment returns early when the
 * web view offers no channel, and the global then stays undefined.
 */
#include "injected_script.hpp"

#include <string_view>

#include "shell/json.hpp"

namespace shell {

namespace {

// Defines `send(call)`: posts {command, args} and resolves with the answer object
// {ok, value} or {ok: false, error}. Returns early where the web view offers no channel.
constexpr std::string_view kScriptMessageHandler = R"JS(
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  const send = (call) => handler.postMessage(JSON.stringify(call)).then((text) => JSON.parse(text));
)JS";

// Only the top frame gets the object; each call takes the next id, and a message that is not JSON
// or names no pending id is ignored, so a reply settles its promise at most once.
constexpr std::string_view kWebMessage = R"JS(
  if (window.top !== window) return;
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
  const pending = new Map();
  let nextCall = 1;
  view.addEventListener('message', (event) => {
    let reply = event.data;
    if (typeof reply === 'string') {
      try { reply = JSON.parse(reply); } catch (e) { return; }
    }
    const settle = reply && pending.get(reply.id);
    if (!settle) return;
    pending.delete(reply.id);
    settle(reply.answer);
  });
  const send = (call) => {
    const id = nextCall++;
    const text = JSON.stringify({ id, command: call.command, args: call.args });
    return new Promise((resolve) => {
      pending.set(id, resolve);
      view.postMessage(text);
    });
  };
)JS";

// invoke turns an answer with ok false into an Error carrying any string code, and a missing args
// into an empty object; channel ids start at 1, and __emit drops payloads for closed ids and logs
// errors thrown by the listener.
constexpr std::string_view kChannel = R"JS(
  const channels = new Map();
  let nextChannel = 1;
  const toError = (e) => (e instanceof Error ? e : new Error(String(e)));
  const shell = {
    invoke(command, args) {
      let answer;
      try {
        answer = send({ command: String(command), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(toError(e));
      }
      return answer.then((reply) => {
        if (reply.ok) return reply.value;
        const error = new Error(reply.error);
        if (typeof reply.code === 'string') error.code = reply.code;
        throw error;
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
  Object.defineProperty(window, @OBJECT@, { value: Object.freeze(shell), writable: false, configurable: false });
)JS";

// The search resumes after the inserted value, so a value that itself contains the mark is not
// replaced again.
void replace_all(std::string& text, std::string_view mark, const std::string& value) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
}

}  // namespace

std::string injected_script(const AppConfig& config, PageTransport transport) {
  // Names go in as JS string literals (JSON is valid JS for strings).
  const std::string object = Json(config.page_object).dump();
  // Once the global exists, a second injection into the same page does nothing.
  std::string script = "(() => {\n  if (window[@OBJECT@]) return;";
  script += transport == PageTransport::ScriptMessageHandler ? kScriptMessageHandler : kWebMessage;
  script += kChannel;
  script += "})();";
  replace_all(script, "@OBJECT@", object);
  replace_all(script, "@HANDLER@", Json(config.page_message_handler).dump());
  return script;
}

}  // namespace shell
