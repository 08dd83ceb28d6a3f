// The tray as the program sets it up: its menu, what its entries and clicks do, the
// `update_tray` command and the window's close.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "assembly.hpp"
#include "config.hpp"
#include "shell/process.hpp"
#include "shell/app.hpp"
#include "support/fake_platform.hpp"
#include "support/fake_supervision.hpp"
#include "supervisor.hpp"
#include "tray.hpp"
#include "window_events.hpp"

using testing_support::FakePlatform;

namespace {

// The status entry's text before any update_tray call; tests compare against it to show a refused
// call changed nothing.
const std::string kConectando = "Conectando\xE2\x80\xA6";  // ends in U+2026, one character

// The raw pointer is taken before the platform moves into the builder, so checks can still reach
// the platform the app now holds.
struct TestApp {
  FakePlatform* fake = nullptr;
  shell::AppHandle handle;
};

// Builds the app without a tray, then creates the main window straight on the platform from the
// config's first window, so window handlers find "main"; that call is the "window:main" event that
// setup traces begin with.
TestApp make_app(std::unique_ptr<FakePlatform> platform = std::make_unique<FakePlatform>(),
                 shell::AppConfig config = ostrel::app_config()) {
  TestApp t;
  t.fake = platform.get();
  auto built = shell::Builder().build(std::move(config), {"ostrel-desktop"}, std::move(platform));
  EXPECT_TRUE(built.ok());
  t.handle = built.value().handle();
  (void)t.fake->create_window(ostrel::app_config().windows.front());
  return t;
}

// A failed setup is reported with its message; the test that called it then fails at its own
// checks.
TestApp app_with_tray() {
  auto t = make_app();
  auto done = ostrel::setup_tray(t.handle);
  EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().message);
  return t;
}

// result stays empty until the command replies, so has_value() shows that a reply came at all.
struct Reply {
  std::optional<shell::Result<shell::Json>> result;
};

// The reply lambda holds reply by reference, so the Reply must outlive the call; every test reads
// it right after the command returns.
shell::CommandCall update_tray_call(shell::Json args, Reply& reply) {
  shell::CommandCall call;
  call.window = "main";
  call.command = "update_tray";
  call.args = std::move(args);
  call.reply = [&reply](shell::Result<shell::Json> r) { reply.result = std::move(r); };
  return call;
}

}  // namespace

// The expected trace fixes the order: the three items first, then the menu that holds them, then
// the tray icon.
TEST(TraySetup, BuildsTheThreeEntriesTheStatusRecordAndTheIcon) {
  auto t = app_with_tray();
  EXPECT_EQ(t.fake->events, (std::vector<std::string>{"window:main", "menu_item:estado", "menu_item:abrir",
                                                      "menu_item:salir", "menu", "tray:main"}));
  ASSERT_EQ(t.fake->items.size(), 3u);
  const std::vector<std::tuple<std::string, std::string, bool>> expected = {
      {"estado", kConectando, false}, {"abrir", "Abrir", true}, {"salir", "Salir", true}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(t.fake->items[i]->id(), std::get<0>(expected[i]));
    EXPECT_EQ(t.fake->items[i]->text(), std::get<1>(expected[i]));
    EXPECT_EQ(t.fake->items[i]->enabled(), std::get<2>(expected[i]));
  }

  ASSERT_NE(t.fake->tray, nullptr);
  const auto& spec = t.fake->tray->spec;
  EXPECT_EQ(spec.id, "main");
  // A left click shows the window instead of opening the menu, as the TrayIcon test checks.
  EXPECT_FALSE(spec.menu_on_left_click);
  ASSERT_NE(spec.menu, nullptr);
  ASSERT_EQ(spec.menu->items.size(), 3u);
  // Pointer equality: the menu holds the very items the platform made, so later text changes on
  // items[0] are what the tray shows.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(spec.menu->items[i], t.fake->items[i]);
  const auto icon = ostrel::app_config().default_window_icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(spec.icon.width, icon->width);
  EXPECT_EQ(spec.icon.height, icon->height);
  EXPECT_EQ(spec.icon.rgba, icon->rgba);
  // The same picture larger, for HiDPI trays.
  std::vector<int> widths;
  for (const auto& size : spec.icon_sizes) widths.push_back(size.width);
  // Six widths from 16 to 64, all the same picture as the base icon.
  EXPECT_EQ(widths, (std::vector<int>{16, 22, 24, 32, 48, 64}));

  auto state = t.handle.state<ostrel::TrayStatusState>();
  ASSERT_NE(state, nullptr);
  // The status record points at the first item, which update_tray later finds through the handle.
  EXPECT_EQ(state->item, t.fake->items[0]);
}

// Each case breaks one step of the setup; the setup must fail and leave no tray behind.
TEST(TraySetup, FailsWhenAnyPartCannotBeMadeOrThereIsNoIcon) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so each converts to this plain function pointer.
    void (*knob)(FakePlatform&, shell::AppConfig&);
  };
  const Case cases[] = {
      {"menu item", [](FakePlatform& p, shell::AppConfig&) { p.fail_menu_item = true; }},
      {"menu", [](FakePlatform& p, shell::AppConfig&) { p.fail_menu = true; }},
      {"tray icon", [](FakePlatform& p, shell::AppConfig&) { p.fail_tray = true; }},
      {"default window icon", [](FakePlatform&, shell::AppConfig& c) { c.default_window_icon.reset(); }},
  };
  for (const auto& c : cases) {
    auto platform = std::make_unique<FakePlatform>();
    auto config = ostrel::app_config();
    c.knob(*platform, config);
    auto t = make_app(std::move(platform), std::move(config));
    EXPECT_FALSE(ostrel::setup_tray(t.handle).ok()) << c.what;
    EXPECT_EQ(t.fake->tray, nullptr) << c.what;
  }
}

TEST(TraySetup, AStatusRecordAlreadyThereStays) {
  auto t = make_app();
  auto earlier = std::make_shared<testing_support::FakeMenuItem>("earlier", "x", false);
  // The record is registered before setup, with an item that is none of the platform's.
  t.handle.manage(std::make_shared<ostrel::TrayStatusState>(ostrel::TrayStatusState{earlier, nullptr, ""}));
  ASSERT_TRUE(ostrel::setup_tray(t.handle).ok());
  // setup_tray keeps an existing record instead of replacing it.
  EXPECT_EQ(t.handle.state<ostrel::TrayStatusState>()->item, earlier);
}

TEST(TrayMenu, AbrirShowsTheWindowSalirRequestsExitZeroAndOtherIdsDoNothing) {
  struct Case {
    std::string id;
    std::vector<std::string> window_calls;
    std::vector<int> exits;
  };
  // Abrir shows, unminimizes and focuses the window, in that order; Salir asks the loop to exit
  // with 0 and touches no window.
  const std::vector<Case> cases = {
      {"abrir", {"show", "unminimize", "set_focus"}, {}},
      {"salir", {}, {0}},
      // ids are compared exactly
      {"estado", {}, {}},
      {"", {}, {}},
      {"Abrir", {}, {}},
      {"SALIR", {}, {}},
      {"salir ", {}, {}},
      {"quit", {}, {}},
  };
  for (const auto& c : cases) {
    // A new app per id, so window calls and exit requests from one case never reach the next.
    auto t = app_with_tray();
    t.fake->tray->callbacks.on_menu_event(c.id);
    EXPECT_EQ(t.fake->windows.at("main")->calls, c.window_calls) << "id " << c.id;
    EXPECT_EQ(t.fake->exit_requests, c.exits) << "id " << c.id;
  }
}

TEST(TrayMenu, SalirStopsTheBridgeBeforeItRequestsExit) {
  // Notes how far the stop had got when the exit request came.
  struct ExitWatch : FakePlatform {
    std::shared_ptr<testing_support::FakeChildProcesses> children;
    std::shared_ptr<ostrel::SidecarState> sidecar;
    std::vector<std::uint32_t> kills_at_exit;
    bool shutting_down_at_exit = false;
    bool request_exit(int code) override {
      kills_at_exit = children->kills();
      shutting_down_at_exit = sidecar->shutting_down.load();
      return FakePlatform::request_exit(code);
    }
  };
  auto platform = std::make_unique<ExitWatch>();
  ExitWatch* watch = platform.get();
  watch->children = std::make_shared<testing_support::FakeChildProcesses>();
  watch->sidecar = std::make_shared<ostrel::SidecarState>();
  auto spawned = watch->children->spawn(shell::CommandSpec{"/bridge/ostrel-bridge", {}, {}, {}});
  ASSERT_TRUE(spawned.ok());
  const auto pid = spawned.value().child->pid();
  watch->sidecar->child = std::move(spawned.value().child);
  watch->children->close_all();

  auto built = shell::Builder()
                   .facility(watch->children)
                   .manage(watch->sidecar)
                   .build(ostrel::app_config(), {"ostrel-desktop"}, std::move(platform));
  ASSERT_TRUE(built.ok());
  auto handle = built.value().handle();
  ASSERT_TRUE(ostrel::setup_tray(handle).ok());
  watch->tray->callbacks.on_menu_event("salir");

  EXPECT_EQ(watch->exit_requests, std::vector<int>{0});
  // The bridge's pid was already killed when the exit request arrived, so the stop runs first.
  EXPECT_EQ(watch->kills_at_exit, std::vector<std::uint32_t>{pid});
  EXPECT_TRUE(watch->shutting_down_at_exit);
  // The run-event handler's second stop finds nothing more to stop.
  ostrel::kill_sidecar(handle);
  // Still the single kill of pid: the second stop sends no second kill.
  EXPECT_EQ(watch->children->kills(), std::vector<std::uint32_t>{pid});
}

TEST(TrayMenuDeathTest, SalirEndsTheProcessWithZeroWhenTheLoopCannotTakeTheRequest) {
  // The threadsafe style re-runs the test binary for the death test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The trailing exit(3) makes a Salir that merely returns fail the check for code 0.
  EXPECT_EXIT(
      {
        auto t = app_with_tray();
        t.fake->loop_running = false;
        t.fake->tray->callbacks.on_menu_event("salir");
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TrayIcon, OnlyALeftClickReleasedShowsTheWindow) {
  using shell::ButtonState;
  using shell::MouseButton;
  using shell::TrayEventKind;
  auto t = app_with_tray();
  auto window = t.fake->windows.at("main");
  // 5 kinds × 3 buttons × 2 states = 30 events; only Click with Left and Up shows the window.
  for (auto kind : {TrayEventKind::Click, TrayEventKind::DoubleClick, TrayEventKind::Enter, TrayEventKind::Move,
                    TrayEventKind::Leave}) {
    for (auto button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
      for (auto state : {ButtonState::Up, ButtonState::Down}) {
        // Cleared per event, so each expected list covers that event alone.
        window->calls.clear();
        t.fake->tray->callbacks.on_tray_event(shell::TrayIconEvent{kind, button, state});
        const bool shows = kind == TrayEventKind::Click && button == MouseButton::Left && state == ButtonState::Up;
        const std::vector<std::string> expected =
            shows ? std::vector<std::string>{"show", "unminimize", "set_focus"} : std::vector<std::string>{};
        EXPECT_EQ(window->calls, expected)
            << static_cast<int>(kind) << "/" << static_cast<int>(button) << "/" << static_cast<int>(state);
      }
    }
  }
  // No tray event of any kind asks the program to exit.
  EXPECT_TRUE(t.fake->exit_requests.empty());
}

TEST(UpdateTray, ALabelStringIsSetExactlyAsReceived) {
  const std::vector<std::string> labels = {
      "Servicio sin responder",
      "",
      std::string(20000, 'x') + "\xE2\x80\xA6",  // long: passed on uncut
      "  a_b __c <b>&amp;</b> \"q\" 'x'\n2",     // no trimming, no escaping
  };
  for (const auto& label : labels) {
    auto t = app_with_tray();
    Reply reply;
    ostrel::update_tray(t.handle, update_tray_call({{"label", label}}, reply));
    ASSERT_TRUE(reply.result.has_value());
    ASSERT_TRUE(reply.result->ok());
    // A successful update answers with JSON null.
    EXPECT_TRUE(reply.result->value().is_null());
    EXPECT_EQ(t.fake->items[0]->text(), label);
    // Only the status entry changes; Abrir keeps its text.
    EXPECT_EQ(t.fake->items[1]->text(), "Abrir");
  }
}

TEST(UpdateTray, WithoutALabelStringFailsWithTheArgumentErrorAndChangesNothing) {
  // A label of any other JSON type, or the text under another key such as text or Label, counts as
  // missing; keys are matched case by case.
  const std::vector<shell::Json> args = {
      shell::Json::object(),
      {{"label", 5}},
      {{"label", 1.5}},
      {{"label", nullptr}},
      {{"label", true}},
      {{"label", {"a", "b"}}},
      {{"label", {{"text", "x"}}}},
      {{"text", "Servicio sin responder"}},
      {{"Label", "Servicio sin responder"}},
  };
  // One message for every case, whatever the wrong type.
  const auto expected = shell::argument_error("update_tray", "label", "a string").message;
  for (const auto& a : args) {
    auto t = app_with_tray();
    Reply reply;
    ostrel::update_tray(t.handle, update_tray_call(a, reply));
    ASSERT_TRUE(reply.result.has_value()) << a.dump();
    ASSERT_FALSE(reply.result->ok()) << a.dump();
    EXPECT_EQ(reply.result->error().message, expected);
    EXPECT_EQ(t.fake->items[0]->text(), kConectando) << a.dump();
    // Zero changes means the setter was never called, not just called with the same text.
    EXPECT_EQ(t.fake->items[0]->text_changes, 0) << a.dump();
  }
}

// With no tray yet, and when setting the text fails, the reply is still ok; the page is not told.
TEST(UpdateTray, BeforeTheTrayExistsOrWhenTheTextCannotBeSetItStillSucceeds) {
  {
    auto t = make_app();
    Reply reply;
    ostrel::update_tray(t.handle, update_tray_call({{"label", "Todo en orden"}}, reply));
    ASSERT_TRUE(reply.result.has_value());
    EXPECT_TRUE(reply.result->ok());
    // Without a tray, the command creates no menu items of its own.
    EXPECT_TRUE(t.fake->items.empty());
  }
  {
    auto t = app_with_tray();
    t.fake->items[0]->fail_set_text = true;
    Reply reply;
    ostrel::update_tray(t.handle, update_tray_call({{"label", "Todo en orden"}}, reply));
    ASSERT_TRUE(reply.result.has_value());
    EXPECT_TRUE(reply.result->ok());
    EXPECT_EQ(t.fake->items[0]->text(), kConectando);
  }
}

namespace {

// Runs the assembled program on a fake platform for one message from the main window's page.
// The application is kept, and with it the platform, for the checks that follow.
struct AssembledRun {
  std::optional<shell::App> app;
  std::optional<std::string> answer;  // nullopt when none came
};

AssembledRun answer_in_assembled_program(FakePlatform* fake, std::unique_ptr<FakePlatform> platform,
                                         const std::string& text) {
  AssembledRun run;
  // The scripted steps deliver the message, then ask to exit with 0, which run must return.
  fake->script([&](FakePlatform& p) {
    shell::PageMessage message;
    message.window = "main";
    message.text = text;
    // respond writes into run by reference; run is returned only after app.run has finished.
    message.respond = [&](std::string reply) { run.answer = std::move(reply); };
    p.deliver_page_message(message);
  });
  fake->script([](FakePlatform& p) { p.request_exit(0); });
  // assemble gives the full command table, so this reaches update_tray the way the page does.
  auto app = ostrel::assemble(shell::running_executable())
                 .build(ostrel::app_config(), {"ostrel-desktop"}, std::move(platform));
  EXPECT_TRUE(app.ok());
  if (app.ok()) {
    run.app = app.value();
    EXPECT_EQ(run.app->run(ostrel::on_run_event), 0);
  }
  return run;
}

}  // namespace

TEST(UpdateTray, IsInTheAssembledCommandTable) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  const auto run = answer_in_assembled_program(
      fake, std::move(platform), R"({"command":"update_tray","args":{"label":"Sin c\u00e1maras"}})");
  ASSERT_TRUE(run.answer.has_value());
  // The reply is the ok envelope with a null value.
  EXPECT_EQ(*run.answer, R"({"ok":true,"value":null})");
  // The JSON escape in the message reaches the item decoded as UTF-8 bytes.
  EXPECT_EQ(fake->items.at(0)->text(), "Sin c\xC3\xA1maras");
}

TEST(UpdateTray, TheIconChangesOnlyWhenTheToneChangesAndTheTooltipFollowsTheLabel) {
  auto t = app_with_tray();
  // [label, tone or none, pictures set so far]
  struct Step {
    const char* label;
    const char* tone;
    std::size_t pictures;
  };
  // The counts trace the rule: warn 1, danger 2, danger again 2, ok 3, a new label with ok still
  // 3, no tone still 3, muted 4.
  const Step steps[] = {
      {"Iniciandoâ¦", "warn", 1}, {"Servicio sin responder", "danger", 2},
      {"Servicio sin responder", "danger", 2}, {"Conectado Â· 2 cÃ¡maras", "ok", 3},
      {"Conectado Â· 3 cÃ¡maras", "ok", 3},  // a new label, the same tone
      {"Sin vincular", nullptr, 3},                       // no tone: the picture stays
      {"Conectado", "muted", 4},
  };
  for (const auto& step : steps) {
    shell::Json args = {{"label", step.label}};
    // The key is left out rather than sent as null, because a null tone is refused.
    if (step.tone != nullptr) args["tone"] = step.tone;
    Reply reply;
    ostrel::update_tray(t.handle, update_tray_call(args, reply));
    ASSERT_TRUE(reply.result.has_value() && reply.result->ok()) << args.dump();
    EXPECT_EQ(t.fake->items[0]->text(), step.label);
    // The tooltip follows every label, even on steps that set no new picture.
    EXPECT_EQ(t.fake->tray->tooltip, step.label);
    EXPECT_EQ(t.fake->tray->icons.size(), step.pictures) << args.dump();
  }
  // Every tone in every size trays ask for.
  for (const auto& widths : t.fake->tray->icon_widths) EXPECT_EQ(widths, (std::vector<int>{16, 22, 24, 32, 48, 64}));
  // The four tones are four different pictures, none of them the plain application icon.
  const auto& icons = t.fake->tray->icons;
  // The first four pictures are warn, danger, ok and muted, in the order the steps first set them.
  const std::vector<std::vector<std::uint8_t>> tones = {icons[0], icons[1], icons[2], icons[3]};
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_NE(tones[i], t.fake->tray->spec.icon.rgba);
    for (std::size_t j = i + 1; j < tones.size(); ++j) EXPECT_NE(tones[i], tones[j]) << i << " " << j;
  }
}

TEST(UpdateTray, AToneThatIsNoneOfTheFourFailsAndChangesNothing) {
  // Empty, wrong case, unknown name, number, null, boolean and array all fail alike.
  const std::vector<shell::Json> tones = {"", "OK", "red", 1, nullptr, true, shell::Json::array({"ok"})};
  const auto expected =
      shell::argument_error("update_tray", "tone", R"("ok", "warn", "danger" or "muted")").message;
  for (const auto& tone : tones) {
    auto t = app_with_tray();
    Reply reply;
    ostrel::update_tray(t.handle, update_tray_call({{"label", "Conectado"}, {"tone", tone}}, reply));
    ASSERT_TRUE(reply.result.has_value()) << tone.dump();
    ASSERT_FALSE(reply.result->ok()) << tone.dump();
    EXPECT_EQ(reply.result->error().message, expected);
    // The tone is checked before anything is applied, so the valid label is not shown either.
    EXPECT_EQ(t.fake->items[0]->text(), kConectando) << tone.dump();
    // No picture is set on a refused tone.
    EXPECT_TRUE(t.fake->tray->icons.empty()) << tone.dump();
  }
}

TEST(UpdateTray, APictureRefusedForNowIsKeptSoTheSameToneDoesNotAskAgain) {
  auto t = app_with_tray();
  Reply reply;
  ostrel::update_tray(t.handle, update_tray_call({{"label", "a"}, {"tone", "ok"}}, reply));
  t.fake->tray->fail_icon = true;
  // The refused picture still answers ok.
  ostrel::update_tray(t.handle, update_tray_call({{"label", "b"}, {"tone", "danger"}}, reply));
  EXPECT_TRUE(reply.result->ok());
  t.fake->tray->fail_icon = false;
  ostrel::update_tray(t.handle, update_tray_call({{"label", "b"}, {"tone", "danger"}}, reply));
  // The count holds the ok picture and the one refused danger request; repeating danger asks
  // nothing more.
  ASSERT_EQ(t.fake->tray->icons.size(), 2u) << "the refused picture is held already";
  // Back to the first tone: its picture is set again, not taken for the one still shown.
  ostrel::update_tray(t.handle, update_tray_call({{"label", "a"}, {"tone", "ok"}}, reply));
  ASSERT_EQ(t.fake->tray->icons.size(), 3u);
  // The third picture has the same bytes as the first, the ok picture.
  EXPECT_EQ(t.fake->tray->icons[2], t.fake->tray->icons[0]);
}

// Reuses update_tray_call's reply wiring; only the command name differs.
shell::CommandCall notify_call(shell::Json args, Reply& reply) {
  auto call = update_tray_call(std::move(args), reply);
  call.command = "notify";
  return call;
}

TEST(Notify, ShowsTitleAndBodyAsReceivedAndAClickOnItShowsTheWindow) {
  auto t = app_with_tray();
  Reply reply;
  // Title and body reach the notification unchanged, markup included.
  ostrel::notify(t.handle, notify_call({{"title", "Ninguna cÃ¡mara envÃ­a imagen"}, {"body", "<b>x</b>"}}, reply));
  ASSERT_TRUE(reply.result.has_value() && reply.result->ok());
  ASSERT_EQ(t.fake->tray->notifications.size(), 1u);
  EXPECT_EQ(t.fake->tray->notifications[0],
            std::make_pair(std::string("Ninguna cÃ¡mara envÃ­a imagen"), std::string("<b>x</b>")));

  auto window = t.fake->windows.at("main");
  window->calls.clear();
  // A click on the notification shows, unminimizes and focuses the window, as Abrir does.
  t.fake->tray->callbacks.on_notification_click();
  EXPECT_EQ(window->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST(Notify, MissingTextsNoTrayOrAFailedNotificationAreReportedToThePage) {
  {
    auto t = app_with_tray();
    // Missing body, missing title, and a non-string body each fail and show nothing.
    for (const auto& args : std::vector<shell::Json>{{{"body", "b"}}, {{"title", "t"}}, {{"title", "t"}, {"body", 2}}}) {
      Reply reply;
      ostrel::notify(t.handle, notify_call(args, reply));
      ASSERT_TRUE(reply.result.has_value()) << args.dump();
      EXPECT_FALSE(reply.result->ok()) << args.dump();
    }
    EXPECT_TRUE(t.fake->tray->notifications.empty());
  }
  {
    // Unlike update_tray, notify fails when there is no tray.
    auto t = make_app();
    Reply reply;
    ostrel::notify(t.handle, notify_call({{"title", "t"}, {"body", "b"}}, reply));
    EXPECT_FALSE(reply.result->ok());
  }
  {
    auto t = app_with_tray();
    t.fake->tray->fail_notify = true;
    Reply reply;
    ostrel::notify(t.handle, notify_call({{"title", "t"}, {"body", "b"}}, reply));
    ASSERT_FALSE(reply.result->ok());
    // The page gets the text of the failed notification.
    EXPECT_EQ(reply.result->error().message, "no notification service");
  }
}

TEST(Notify, TheMainWindowMayCallIt) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  const auto run = answer_in_assembled_program(fake, std::move(platform),
                                               R"({"command":"notify","args":{"title":"t","body":"b"}})");
  ASSERT_TRUE(run.answer.has_value());
  EXPECT_EQ(*run.answer, R"({"ok":true,"value":null})");
  ASSERT_EQ(fake->tray->notifications.size(), 1u);
}

TEST(WindowEvents, ACloseRequestIsPreventedAndHidesTheWindowOtherEventsDoNothing) {
  using shell::WindowEventKind;
  struct Case {
    WindowEventKind kind;
    bool hide_fails;
    bool prevented;
    std::vector<std::string> calls;
  };
  // Only a close request is prevented and answered with a hide; other events leave the window
  // alone.
  const Case cases[] = {
      {WindowEventKind::CloseRequested, false, true, {"hide"}},
      {WindowEventKind::CloseRequested, true, true, {"hide"}},  // a failed hide still prevents the close
      {WindowEventKind::Shown, false, false, {}},
      {WindowEventKind::Hidden, false, false, {}},
      {WindowEventKind::Focused, false, false, {}},
      {WindowEventKind::Other, false, false, {}},
  };
  for (const auto& c : cases) {
    auto t = app_with_tray();
    auto window = t.fake->windows.at("main");
    window->visible = true;
    window->fail = c.hide_fails;
    shell::WindowEvent event;
    event.kind = c.kind;
    ostrel::on_window_event(t.handle, *window, event);
    EXPECT_EQ(event.close_prevented, c.prevented) << static_cast<int>(c.kind);
    EXPECT_EQ(window->calls, c.calls) << static_cast<int>(c.kind);
    EXPECT_TRUE(t.fake->exit_requests.empty());
  }
}

TEST(WindowEvents, ClosingTheAssembledProgramsWindowKeepsItRunning) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  shell::WindowEvent close;
  close.kind = shell::WindowEventKind::CloseRequested;
  // The first step delivers the close; the second checks the loop still runs with the window
  // hidden, clicks the tray to bring it back, then exits.
  fake->script([&](FakePlatform& p) { p.deliver_window_event("main", close); });
  fake->script([&](FakePlatform& p) {
    EXPECT_TRUE(p.exit_requests.empty());
    EXPECT_FALSE(p.windows.at("main")->visible);
    EXPECT_NE(p.tray, nullptr);
    p.tray->callbacks.on_tray_event({shell::TrayEventKind::Click, shell::MouseButton::Left, shell::ButtonState::Up});
    EXPECT_TRUE(p.windows.at("main")->visible);
    p.request_exit(0);
  });
  auto app = ostrel::assemble(shell::running_executable())
                 .build(ostrel::app_config(), {"ostrel-desktop"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.value().run(ostrel::on_run_event), 0);
  // The handler marked the event it was given, which this test still holds after the run.
  EXPECT_TRUE(close.close_prevented);
}

namespace {

// The one notice shown when the desktop does not show the tray icon.
const std::pair<std::string, std::string> kNoTrayNotice = {
    "Ostrel sigue vigilando",
    "Tu escritorio no muestra el icono de Ostrel en la bandeja. Lo encontrar\xC3\xA1s minimizado en el dock o la "
    "barra de tareas, y con Alt+Tab."};

// Every close must be prevented, whether it then hides or minimizes.
void close_window(TestApp& t) {
  shell::WindowEvent close;
  close.kind = shell::WindowEventKind::CloseRequested;
  ostrel::on_window_event(t.handle, *t.fake->windows.at("main"), close);
  EXPECT_TRUE(close.close_prevented);
}

}  // namespace

TEST(NoTray, ACloseHidesOnlyWhileTheDesktopShowsTheIconAndMinimizesOtherwiseTellingTheOwnerOnce) {
  struct Case {
    const char* what;
    std::optional<bool> shown;
    std::vector<std::string> calls;  // of two closes
    std::size_t notices;
  };
  // An unknown shown state is treated like no tray; two closes still give a single notice.
  const Case cases[] = {
      {"icon shown", true, {"hide", "hide"}, 0},
      {"no tray", false, {"minimize", "minimize"}, 1},
      {"not yet known", std::nullopt, {"minimize", "minimize"}, 1},
  };
  for (const auto& c : cases) {
    auto t = app_with_tray();
    t.fake->tray->shown = c.shown;
    auto window = t.fake->windows.at("main");
    window->visible = true;
    close_window(t);
    close_window(t);
    EXPECT_EQ(window->calls, c.calls) << c.what;
    ASSERT_EQ(t.fake->tray->notifications.size(), c.notices) << c.what;
    if (c.notices > 0) {
      EXPECT_EQ(t.fake->tray->notifications[0], kNoTrayNotice);
    }
    EXPECT_TRUE(t.fake->exit_requests.empty()) << c.what;
  }
}

TEST(NoTray, WhenTheIconIsNotShownAHiddenWindowIsMinimizedAndAShownOneLeftAlone) {
  struct Case {
    const char* what;
    bool visible;
    bool shown;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"hidden, no tray", false, false, {"minimize"}},
      {"on the screen, no tray", true, false, {}},
      {"hidden, tray", false, true, {}},
  };
  for (const auto& c : cases) {
    auto t = app_with_tray();
    auto window = t.fake->windows.at("main");
    window->visible = c.visible;
    t.fake->tray->shown = c.shown;
    // The tray's stored state is set to agree with the event it reports.
    t.fake->tray->callbacks.on_icon_shown(c.shown);
    EXPECT_EQ(window->calls, c.calls) << c.what;
    // A notice is shown only when the window was minimized.
    EXPECT_EQ(t.fake->tray->notifications.size(), c.calls.size()) << c.what;
  }
}

TEST(NoTray, ATrayThatAppearsLaterBringsBackHidingOnClose) {
  auto t = app_with_tray();
  auto window = t.fake->windows.at("main");
  t.fake->tray->shown = false;
  // A hidden window is minimized and the notice is shown.
  t.fake->tray->callbacks.on_icon_shown(false);
  EXPECT_EQ(window->calls, std::vector<std::string>{"minimize"});
  t.fake->tray->shown = true;
  t.fake->tray->callbacks.on_icon_shown(true);
  close_window(t);
  // Once the icon is back, a close hides again instead of minimizing.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize", "hide"}));
  // Gone again: one notice in the whole run.
  t.fake->tray->shown = false;
  t.fake->tray->callbacks.on_icon_shown(false);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"minimize", "hide", "minimize"}));
  // The hidden window is minimized again, but the notice stays at one.
  EXPECT_EQ(t.fake->tray->notifications.size(), 1u);
}

TEST(NoTray, AFailedNotificationOrMinimizeChangesNothingElse) {
  auto t = app_with_tray();
  auto window = t.fake->windows.at("main");
  window->visible = true;
  window->fail = true;
  t.fake->tray->fail_notify = true;
  t.fake->tray->shown = false;
  close_window(t);
  // One minimize was tried and failed, and the failed notice led to no other call.
  EXPECT_EQ(window->calls, std::vector<std::string>{"minimize"});
  // is_visible fails too: a window whose state is unknown is left alone.
  t.fake->tray->callbacks.on_icon_shown(false);
  EXPECT_EQ(window->calls, std::vector<std::string>{"minimize"});
}

TEST(NoTray, AStartAtLoginOnADesktopWithoutTrayEndsWithTheWindowMinimizedNotHidden) {
  auto platform = std::make_unique<FakePlatform>();
  FakePlatform* fake = platform.get();
  fake->script([](FakePlatform& p) {
    // With --autostart the window starts hidden, so no call has been made on it yet.
    EXPECT_TRUE(p.windows.at("main")->calls.empty()) << "hidden at first, as at every login start";
    p.tray->shown = false;
    p.tray->callbacks.on_icon_shown(false);
    EXPECT_EQ(p.windows.at("main")->calls, std::vector<std::string>{"minimize"});
    // After the minimize the window counts as visible, on the taskbar rather than hidden.
    EXPECT_TRUE(p.windows.at("main")->visible);
    EXPECT_EQ(p.tray->notifications, (std::vector<std::pair<std::string, std::string>>{kNoTrayNotice}));
    p.request_exit(0);
  });
  auto app = ostrel::assemble(shell::running_executable())
                 .build(ostrel::app_config(), {"ostrel-desktop", "--autostart"}, std::move(platform));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.value().run(ostrel::on_run_event), 0);
}
