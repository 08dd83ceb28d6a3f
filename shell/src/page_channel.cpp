/*
 * Bridges page messages and command handlers: dispatch_page_message parses a message with
 * parse_page_call and routes it through the CommandRouter with a reply that answers at most once
 * in answer_text form. The handler also gets an emit that sends channel events back to its window
 * as script run on the platform's loop.
 */
#include "page_channel.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace shell {

namespace {

// ASCII-only JSON: the text goes into script source and must survive any bytes the shell
// was handed, so invalid UTF-8 is replaced rather than thrown on.
std::string dump(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

std::string answer_text(const Result<Json>& result) {
  if (result) return dump(Json{{"ok", true}, {"value", result.value()}});
  Json answer{{"ok", false}, {"error", result.error().message}};
  // The code key appears only when the error carries a non-empty code.
  if (!result.error().code.empty()) answer["code"] = result.error().code;
  return dump(answer);
}

std::string emit_script(const std::string& object, long long channel, const Json& payload) {
  const std::string target = "window." + object;
  // The leading window.<object>&& check makes the script do nothing when the page has no channel
  // object; e.g. object "shell", channel 3 and payload {"a":1} give
  // window.shell&&window.shell.__emit(3,{"a":1});.
  return target + "&&" + target + ".__emit(" + std::to_string(channel) + "," + dump(payload) + ");";
}

std::optional<long long> call_id(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto id = parsed.find("id");
  // Ids that are zero or negative, non-integers such as 1.5, and string ids all give no id.
  if (id == parsed.end() || !id->is_number_integer()) return std::nullopt;
  const auto value = id->get<long long>();
  if (value <= 0) return std::nullopt;
  return value;
}

std::string reply_message(long long id, std::string_view answer) {
  // answer is inserted unescaped, so it must already be JSON text such as answer_text's output.
  return R"({"id":)" + std::to_string(id) + R"(,"answer":)" + std::string(answer) + "}";
}

Result<PageCall> parse_page_call(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("command") || !parsed["command"].is_string()) {
    return Error{"malformed command message"};
  }
  PageCall call;
  call.command = parsed["command"].get<std::string>();
  // Missing or null args become {}; any other value, even an array, passes through as sent.
  call.args = parsed.contains("args") && !parsed["args"].is_null() ? parsed["args"] : Json::object();
  return call;
}

void dispatch_page_message(AppHandle& app, const CommandRouter& router, const PageMessage& message) {
  // Every call gets exactly one answer, even when a handler replies twice or never parses.
  auto once = std::make_shared<std::once_flag>();
  auto respond = message.respond;
  auto reply = [once, respond](Result<Json> result) {
    std::call_once(*once, [&] {
      if (respond) respond(answer_text(result));
    });
  };

  auto parsed = parse_page_call(message.text);
  if (!parsed) {
    // A malformed message is answered at once with the error and never reaches the router.
    reply(parsed.error());
    return;
  }
  CommandCall call;
  call.window = message.window;
  call.command = std::move(parsed.value().command);
  call.args = std::move(parsed.value().args);
  call.reply = reply;
  call.emit = [app, label = message.window](long long channel, Json payload) {
    auto script = emit_script(app.config().page_object, channel, payload);
    app.platform().post([app, label, script = std::move(script)]() {
      // The window is looked up when the job runs, so an event for a window closed in the meantime
      // is dropped.
      if (auto window = app.get_window(label)) window->eval(script);
    });
  };
  router.dispatch(app, std::move(call));
}

}  // namespace shell
