#pragma once
// Turns a page's message into a command call and its result into the page's answer.

#include <string>

#include "shell/app.hpp"

namespace shell {

// The answer text the injected script understands: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string answer_text(const Result<Json>& result);

// The script that delivers one event-channel message to the page.
std::string emit_script(long long channel, const Json& payload);

void dispatch_page_message(AppHandle& app, const CommandRouter& router, const PageMessage& message);

}  // namespace shell
