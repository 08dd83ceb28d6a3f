// The command channel: only what the window's capability grants reaches a handler, and every
// call gets exactly one answer.

#include <gtest/gtest.h>

#include "page_channel.hpp"
#include "shell/app.hpp"
#include "support/fake_platform.hpp"

using testing_support::FakePlatform;


// Capabilities map a window name to the commands it may call; a refused call still gets exactly
// one error answer and no handler runs, and a command with no handler gets the same "not allowed"
// message as one that is not granted.
TEST(CommandRouter, RefusesWhatTheCapabilityDoesNotGrantBeforeAnyHandlerRuns) {
  int runs = 0;
  shell::CommandRouter router;
  router.add("update_tray", [&](shell::AppHandle&, shell::CommandCall call) {
    ++runs;
    call.reply(shell::Json(nullptr));
  });
  router.add("autostart_enable", [&](shell::AppHandle&, shell::CommandCall call) {
    ++runs;
    call.reply(shell::Json(nullptr));
  });
  router.set_capabilities({{"main", {"update_tray"}}});
  // A default AppHandle is enough here, since neither handler uses it.
  shell::AppHandle app;

  struct Case {
    std::string window, command;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"main", "update_tray", true, ""},
      {"main", "autostart_enable", false, "command autostart_enable not allowed for window main"},
      {"other", "update_tray", false, "command update_tray not allowed for window other"},
      {"main", "nonexistent", false, "command nonexistent not allowed for window main"},
  };
  for (const auto& c : cases) {
    std::optional<shell::Result<shell::Json>> answer;
    // Reset for each case, so the count reflects only that one call.
    runs = 0;
    // The reply callback stores the single answer, which the assertions below require to be
    // present.
    router.dispatch(app, shell::CommandCall{c.window, c.command, shell::Json::object(),
                                            [&](shell::Result<shell::Json> r) { answer = std::move(r); }, nullptr});
    ASSERT_TRUE(answer.has_value()) << c.command;
    EXPECT_EQ(answer->ok(), c.ok) << c.command;
    EXPECT_EQ(runs, c.ok ? 1 : 0) << c.command;
    if (!c.ok) {
      EXPECT_EQ(answer->error().message, c.error);
    }
  }
}

// The granted handler replies twice but only the first answer reaches the page; runs ending at 1
// shows it was called once.
TEST(PageChannel, AnswersEveryMessageExactlyOnce) {
  shell::CommandRouter router;
  int runs = 0;
  router.add("granted", [&](shell::AppHandle&, shell::CommandCall call) {
    ++runs;
    call.reply(shell::Json("done"));
    call.reply(shell::Json("twice"));
  });
  // sync_command wraps a plain function into a handler that replies with its result; here the
  // arguments come back unchanged.
  router.add("echo", shell::sync_command([](shell::AppHandle&, const shell::Json& args) -> shell::Result<shell::Json> {
    return args;
  }));
  router.set_capabilities({{"main", {"granted", "echo"}}});
  auto p = std::make_unique<FakePlatform>();
  shell::Builder builder;
  auto app = builder.build(shell::AppConfig{}, {"x"}, std::move(p));
  auto handle = app.value().handle();

  struct Case {
    std::string text, answer;
  };
  // A missing args becomes an empty object, a non-object is refused with a message naming the
  // command, and text that is not JSON, lacks a command or has a non-string one is malformed; in
  // the answers keys come out sorted and non-ASCII text is escaped.
  const Case cases[] = {
      {R"({"command":"granted","args":{}})", R"({"ok":true,"value":"done"})"},
      {R"({"command":"echo","args":{"label":"<b>é"}})", R"({"ok":true,"value":{"label":"<b>\u00e9"}})"},
      {R"({"command":"echo"})", R"({"ok":true,"value":{}})"},
      {R"({"command":"echo","args":[1]})", R"({"error":"invalid args for command `echo`: expected an object","ok":false})"},
      {R"(not json)", R"({"error":"malformed command message","ok":false})"},
      {R"({"args":{}})", R"({"error":"malformed command message","ok":false})"},
      {R"({"command":5})", R"({"error":"malformed command message","ok":false})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> answers;
    shell::PageMessage m{"main", c.text, [&](std::string a) { answers.push_back(std::move(a)); }};
    shell::dispatch_page_message(handle, router, m);
    ASSERT_EQ(answers.size(), 1u) << c.text;
    EXPECT_EQ(answers[0], c.answer) << c.text;
  }
  EXPECT_EQ(runs, 1);
}

TEST(PageChannel, EmitScriptIsPlainAsciiJson) {
  // The script calls __emit with the id and the JSON payload only if window.ostrelShell exists,
  // and object keys come out sorted.
  EXPECT_EQ(shell::emit_script("ostrelShell", 3, shell::Json{{"event", "Progress"}, {"data", {{"chunkLength", 10}}}}),
            R"(window.ostrelShell&&window.ostrelShell.__emit(3,{"data":{"chunkLength":10},"event":"Progress"});)");
  // Bytes that are not UTF-8 and line separators cannot break out of the script.
  const auto script = shell::emit_script("ostrelShell", 1, shell::Json(std::string("\xff\xe2\x80\xa8</script>")));
  EXPECT_EQ(script, "window.ostrelShell&&window.ostrelShell.__emit(1,\"\\ufffd\\u2028</script>\");");
}
