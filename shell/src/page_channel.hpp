#pragma once
// Turns a page's message into a command call and its result into the page's answer.

#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell {

// The answer text the injected script understands: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}, with "code":"…" when the error has one.
std::string answer_text(const Result<Json>& result);

// The script that delivers one event-channel message to the page, whose channel object is
// window.<object>.
std::string emit_script(const std::string& object, long long channel, const Json& payload);

// Web views that answer only by message (WebView2): a call carries a positive integer "id"
// beside its command and args, and its answer goes back as {"id": id, "answer": <answer>}.
// No id: the message is no call and gets no answer.
std::optional<long long> call_id(std::string_view text);
std::string reply_message(long long id, std::string_view answer);

// A page message's command and args (an object when the page sent none); an error when the
// message names no command.
struct PageCall {
  std::string command;
  Json args;
};
Result<PageCall> parse_page_call(std::string_view text);

void dispatch_page_message(AppHandle& app, const CommandRouter& router, const PageMessage& message);

}  // namespace shell
