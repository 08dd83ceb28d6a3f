// The Linux tray on a real session bus (a private dbus-daemon): registration with a stand-in
// StatusNotifierWatcher, the item's properties, the dbusmenu a host reads, clicks and menu
// events coming back, label changes, the switch to the legacy icon and back as the watcher
// goes and comes, whether the desktop really shows the icon, and the notification service.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "linux/dbusmenu.hpp"
#include "linux/notification_service.hpp"
#include "linux/tray.hpp"
#include "linux/tray_menu.hpp"
#include "support/private_bus.hpp"
#include "support/standin_watcher.hpp"

using shell::os::LinuxTray;
using shell::os::TrayMenuItem;
using shell::os::TrayMode;
using testing_support::call;
using testing_support::PrivateBus;
using testing_support::spin_until;

namespace {

// The item's D-Bus interface at /StatusNotifierItem, named in item_call and in the property
// requests.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The menu's D-Bus interface at /MenuBar, named in menu_call and in the label-change subscription.
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The first text of the status entry in items_, also expected in layout prints and labels.
const std::string kConectando = "Conectando\xE2\x80\xA6";
// Passed as item_id and expected back as the item's Id property, not the spec id "main".
constexpr const char* kAppId = "io.ostrel.bridge";
// Short, so that the tests need not wait; the program's is a few seconds.
constexpr std::chrono::milliseconds kGrace{300};

// The panel's watcher on the test's private bus.
struct StandInWatcher : testing_support::StandInWatcher {
  // Connects its own peer to the private bus. refuse makes it reject registrations, and host sets
  // whether it reports a host present, as the tests below rely on.
  explicit StandInWatcher(const PrivateBus& bus, bool refuse = false, bool host = true)
      : testing_support::StandInWatcher(bus.connect(), refuse, {}, host) {}
};

// What the legacy icon shows, kept by the test, and whether a tray took it in (set by the test).
struct LegacyShown {
  // nullopt until the tray first calls set_visible, so a test can tell "never told" apart from
  // "hidden".
  std::optional<bool> visible;
  std::vector<std::uint8_t> pixels;  // of the largest size
  // The width of every size, in the order the tray passed them.
  std::vector<int> widths;
  std::string tooltip;
  // Read by the tray through embedded(); only the tests change it.
  bool embedded = false;
  // The tray's embedding callback, stored by make_tray's legacy factory.
  std::function<void()> on_embedding;

  // Sets the flag and tells the tray at once, as a tray taking the icon in or letting it go would.
  void embed(bool now) {
    embedded = now;
    if (on_embedding) on_embedding();
  }
};

// A legacy icon that only records into the fixture's LegacyShown, which outlives it as a fixture
// member.
struct FakeLegacy : shell::os::LegacyIcon {
  explicit FakeLegacy(LegacyShown& shown) : shown_(shown) {}
  void set_visible(bool visible) override { shown_.visible = visible; }
  void set_icon(const std::vector<shell::Image>& sizes) override {
    // The last entry is kept as the largest, and an empty list clears the pixels; widths lists
    // every entry in order.
    shown_.pixels = sizes.empty() ? std::vector<std::uint8_t>{} : sizes.back().rgba;
    shown_.widths.clear();
    for (const auto& size : sizes) shown_.widths.push_back(size.width);
  }
  void set_tooltip(const std::string& text) override { shown_.tooltip = text; }
  bool embedded() const override { return shown_.embedded; }
  LegacyShown& shown_;
};

// Runs fn on the main thread (the test's, which iterates the default context) and waits.
void run_on_main_and_wait(std::function<void()> fn) {
  // Job lives on this thread's stack. That holds up only because this function blocks until the
  // main thread has run the job.
  struct Job {
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  } job{std::move(fn), {}, {}, false};
  // The main thread holds the default context since SetUp, so a call from another thread cannot
  // acquire it, and GLib queues the function as an idle source. It runs only while the main thread
  // iterates the context, which is why the caller's counterpart must be spinning.
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        j->fn();
        std::lock_guard lock(j->mutex);
        j->done = true;
        j->done_cv.notify_all();
        // The job runs once; done is set under the mutex, so the waiter cannot miss the change.
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock lock(job.mutex);
  job.done_cv.wait(lock, [&] { return job.done; });
}

// A 16×16 picture, transparent black except for the first pixel's given bytes and an opaque last
// pixel, so the first and last pixels served show the byte order.
shell::Image test_icon() {
  shell::Image image;
  image.width = 16;
  image.height = 16;
  image.rgba.assign(16 * 16 * 4, 0);
  const std::uint8_t first[] = {0x11, 0x22, 0x33, 0x44};  // R, G, B, A
  std::copy(std::begin(first), std::end(first), image.rgba.begin());
  // Pixel 255 is the last of 256, and byte 4 × 255 + 3 = 1023 is its alpha.
  image.rgba[4 * 255 + 3] = 0xff;  // last pixel: opaque black
  return image;
}

class SniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tray and the test's own peer both answer on this thread's default context.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    // host_ plays the panel, and tray_connection_ is handed to the tray; two connections give the
    // two sides different unique names.
    host_ = bus_.connect();
    tray_connection_ = bus_.connect();
    // Three entries in order, the first disabled. The menu exposes them as ids 1, 2 and 3 under
    // root 0, as the GetLayout test shows.
    items_ = {std::make_shared<TrayMenuItem>("estado", kConectando, false),
              std::make_shared<TrayMenuItem>("abrir", "Abrir", true),
              std::make_shared<TrayMenuItem>("salir", "Salir", true)};
  }
  void TearDown() override {
    // The tray goes first, so it gives up its objects and name while its connection still exists.
    tray_.reset();
    g_clear_object(&tray_connection_);
    g_clear_object(&host_);
    // Drains every pending source without blocking, so queued callbacks run before the context is
    // released.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_context_release(g_main_context_default());
  }

  // Builds the tray with callbacks that record into the fixture. legacy_possible false makes the
  // legacy factory fail with "no display", with_bus false gives the tray no connection, and sizes
  // are the extra icon sizes.
  void make_tray(bool legacy_possible = true, bool with_bus = true, std::vector<shell::Image> sizes = {}) {
    shell::os::TrayParts parts;
    parts.connection = with_bus ? tray_connection_ : nullptr;
    parts.spec.id = "main";
    parts.spec.icon = test_icon();
    parts.spec.icon_sizes = std::move(sizes);
    parts.item_id = kAppId;
    parts.title = "Ostrel";
    parts.shown_grace = kGrace;
    parts.items = items_;
    parts.spec.menu_on_left_click = false;
    parts.callbacks.on_menu_event = [this](const std::string& id) { menu_events_.push_back(id); };
    parts.callbacks.on_tray_event = [this](const shell::TrayIconEvent& e) {
      tray_events_.push_back(e);
      // Clicks and activation tokens share happenings_, so their order can be checked.
      happenings_.push_back("click");
    };
    parts.callbacks.on_icon_shown = [this](bool shown) { shown_reports_.push_back(shown); };
    parts.use_activation_token = [this](const std::string& token) { happenings_.push_back("token " + token); };
    // Counts every legacy icon the tray asks for, and hands the tray's embedding callback to
    // legacy_, where embed() calls it.
    parts.make_legacy_icon = [this, legacy_possible](std::function<void()> on_embedding)
        -> shell::Result<std::unique_ptr<shell::os::LegacyIcon>> {
      if (!legacy_possible) return shell::make_error("no display");
      ++legacy_made_;
      legacy_.on_embedding = std::move(on_embedding);
      return std::unique_ptr<shell::os::LegacyIcon>(std::make_unique<FakeLegacy>(legacy_));
    };
    parts.popup_menu = [this](int x, int y) { popups_.emplace_back(x, y); };
    parts.log = [this](std::string_view line) { log_.emplace_back(line); };
    auto made = LinuxTray::create(std::move(parts));
    ASSERT_TRUE(made.ok()) << made.error().message;
    tray_ = made.value();
  }

  bool wait_for_mode(TrayMode mode) {
    // Polls the tray's mode through spin_until; false when that mode is not reached.
    return spin_until([&] { return tray_->mode() == mode; });
  }

  testing_support::CallOutcome item_call(const char* method, GVariant* parameters) {
    // Calls go to the tray's own well-known name and fixed object path; menu_call below does the
    // same for the menu.
    return call(host_, tray_->bus_name().c_str(), "/StatusNotifierItem", kItemInterface, method, parameters);
  }
  testing_support::CallOutcome menu_call(const char* method, GVariant* parameters) {
    return call(host_, tray_->bus_name().c_str(), "/MenuBar", kMenuInterface, method, parameters);
  }

  // The labels as a host shows them, in layout order.
  std::vector<std::string> layout_labels() {
    // Starts from root 0 with depth -1 for all levels, and an empty property list, which yields
    // every property.
    auto reply = menu_call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_NE(reply.value, nullptr) << reply.error;
    std::vector<std::string> labels;
    if (reply.value == nullptr) return labels;
    // The reply is (revision, (id, properties, children)): child 1 is the root layout, and its
    // child 2 holds the children.
    GVariant* layout = g_variant_get_child_value(reply.value, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      // Each child is a variant boxing another (id, properties, children) triple.
      GVariant* child = g_variant_get_variant(boxed);
      GVariant* props = g_variant_get_child_value(child, 1);
      const char* label = nullptr;
      labels.emplace_back(g_variant_lookup(props, "label", "&s", &label) ? label : "<none>");
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply.value);
    return labels;
  }

  // A private daemon for each test, built before and torn down after everything that connects to
  // it.
  PrivateBus bus_;
  GDBusConnection* host_ = nullptr;
  GDBusConnection* tray_connection_ = nullptr;
  std::vector<std::shared_ptr<TrayMenuItem>> items_;
  std::shared_ptr<LinuxTray> tray_;
  std::vector<std::string> menu_events_;
  std::vector<shell::TrayIconEvent> tray_events_;
  std::vector<std::pair<int, int>> popups_;
  std::vector<std::string> log_;
  std::vector<bool> shown_reports_;
  std::vector<std::string> happenings_;  // activation tokens and clicks, in order
  LegacyShown legacy_;
  // An alias of legacy_.visible, declared after legacy_ so that it binds to a member already
  // built.
  std::optional<bool>& legacy_visible_ = legacy_.visible;
  // The number of legacy icons the tray has had made.
  int legacy_made_ = 0;
};

bool same_event(const shell::TrayIconEvent& a, const shell::TrayIconEvent& b) {
  // Only kind, button and state are compared.
  return a.kind == b.kind && a.button == b.button && a.state == b.state;
}

}  // namespace

TEST_F(SniTest, RegistersWithTheWatcherUnderItsOwnNameAndShowsNoLegacyIcon) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  // The name is the item prefix, then this process id, then a number; with pid 4242 the name could
  // end in -4242-1.
  EXPECT_TRUE(std::regex_match(tray_->bus_name(),
                               std::regex("org\\.kde\\.StatusNotifierItem-" + std::to_string(getpid()) + "-[0-9]+")))
      << tray_->bus_name();
  // Exactly one registration, of that name, sent from the tray's own connection.
  ASSERT_EQ(watcher.registered.size(), 1u);
  EXPECT_EQ(watcher.registered[0].service, tray_->bus_name());
  EXPECT_EQ(watcher.registered[0].sender, g_dbus_connection_get_unique_name(tray_connection_));
  // With the watcher present from the start, no legacy icon is ever made.
  EXPECT_EQ(legacy_made_, 0);
}

TEST_F(SniTest, TheItemsPropertiesNameTheApplicationAndShowItsIconWithoutTooltip) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  // GetAll on the item interface returns one a{sv}. props borrows from all.value, which is
  // released last.
  auto all = call(host_, tray_->bus_name().c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                  "GetAll", g_variant_new("(s)", kItemInterface));
  ASSERT_NE(all.value, nullptr) << all.error;
  GVariant* props = g_variant_get_child_value(all.value, 0);
  auto text = [&](const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(props, key, "&s", &value) ? std::string(value) : std::string("<missing>");
  };
  // Hosts list the item by these; "main" would name nothing.
  EXPECT_EQ(text("Id"), kAppId);
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("Title"), "Ostrel");
  const char* menu = nullptr;
  // The menu object path must be /MenuBar, where menu_call sends its calls.
  ASSERT_TRUE(g_variant_lookup(props, "Menu", "&o", &menu));
  EXPECT_STREQ(menu, "/MenuBar");
  gboolean is_menu = TRUE;
  ASSERT_TRUE(g_variant_lookup(props, "ItemIsMenu", "b", &is_menu));
  // False, matching menu_on_left_click set to false in make_tray.
  EXPECT_FALSE(is_menu);

  GVariant* tooltip = g_variant_lookup_value(props, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_NE(tooltip, nullptr);
  const char* tip_title = nullptr;
  const char* tip_body = nullptr;
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, &tip_body);
  // Empty title and body: the item shows no tooltip until one is set.
  EXPECT_STREQ(tip_title, "");
  EXPECT_STREQ(tip_body, "");
  g_variant_unref(tooltip);

  GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  // Only the single 16×16 size given in spec.icon.
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  ASSERT_EQ(size, 16u * 16u * 4u);
  // ARGB in network byte order: alpha first.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 4), (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33}));
  // RGBA 11 22 33 44 became 44 11 22 33 above, and the last pixel's 00 00 00 ff becomes ff 00 00
  // 00.
  EXPECT_EQ(std::vector<std::uint8_t>(data + size - 4, data + size), (std::vector<std::uint8_t>{0xff, 0, 0, 0}));
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
  g_variant_unref(props);
  g_variant_unref(all.value);
}

TEST_F(SniTest, GetLayoutGivesTheThreeEntriesInOrderWithOnlyTheStatusDisabled) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  auto reply = menu_call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(reply.value, nullptr) << reply.error;
  gchar* printed = g_variant_print(reply.value, FALSE);
  // Revision 1. Each entry carries label, enabled, visible and accessible-desc, and has no
  // children.
  const std::string expected =
      "(1, (0, {'children-display': <'submenu'>}, "
      "[<(1, {'label': <'" + kConectando + "'>, 'enabled': <false>, 'visible': <true>, 'accessible-desc': <'" +
      kConectando + "'>}, @av [])>, "
      "<(2, {'label': <'Abrir'>, 'enabled': <true>, 'visible': <true>, 'accessible-desc': <'Abrir'>}, @av [])>, "
      "<(3, {'label': <'Salir'>, 'enabled': <true>, 'visible': <true>, 'accessible-desc': <'Salir'>}, @av [])>]))";
  EXPECT_EQ(printed, expected);
  g_free(printed);
  g_variant_unref(reply.value);

  // The root alone, one entry alone with the properties asked for, an unknown parent.
  reply = menu_call("GetLayout", g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)));
  // Depth 0 gives the root without its children.
  ASSERT_NE(reply.value, nullptr);
  printed = g_variant_print(reply.value, FALSE);
  EXPECT_STREQ(printed, "(1, (0, {'children-display': <'submenu'>}, []))");
  g_free(printed);
  g_variant_unref(reply.value);
  const char* label_only[] = {"label", nullptr};
  // Parent 3 with only "label" asked for: just that property comes back.
  reply = menu_call("GetLayout", g_variant_new("(ii@as)", 3, -1, g_variant_new_strv(label_only, 1)));
  ASSERT_NE(reply.value, nullptr);
  printed = g_variant_print(reply.value, FALSE);
  EXPECT_STREQ(printed, "(1, (3, {'label': <'Salir'>}, []))");
  g_free(printed);
  g_variant_unref(reply.value);
  // Id 4 does not exist, so the call fails with InvalidArgs instead of returning an empty layout.
  reply = menu_call("GetLayout", g_variant_new("(ii@as)", 4, -1, g_variant_new_strv(nullptr, 0)));
  EXPECT_EQ(reply.value, nullptr);
  EXPECT_NE(reply.error.find("InvalidArgs"), std::string::npos) << reply.error;
}

TEST_F(SniTest, PropertyQueriesAndAboutToShowAnswerForKnownItemsAndRefuseUnknownOnes) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  const char* enabled_only[] = {"enabled", nullptr};
  const gint32 ids[] = {1, 3, 9};
  // Ids 1 and 3, plus the unknown 9, with only "enabled" asked for: the unknown id is left out of
  // the answer, not reported as an error.
  auto group = menu_call("GetGroupProperties",
                         g_variant_new("(@ai@as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 3, sizeof(gint32)),
                                       g_variant_new_strv(enabled_only, 1)));
  ASSERT_NE(group.value, nullptr) << group.error;
  gchar* printed = g_variant_print(group.value, FALSE);
  EXPECT_STREQ(printed, "([(1, {'enabled': <false>}), (3, {'enabled': <true>})],)");
  g_free(printed);
  g_variant_unref(group.value);

  auto property = menu_call("GetProperty", g_variant_new("(is)", 2, "label"));
  ASSERT_NE(property.value, nullptr) << property.error;
  printed = g_variant_print(property.value, FALSE);
  EXPECT_STREQ(printed, "(<'Abrir'>,)");
  g_free(printed);
  g_variant_unref(property.value);
  EXPECT_EQ(menu_call("GetProperty", g_variant_new("(is)", 2, "shortcut")).value, nullptr);  // no accelerators
  EXPECT_EQ(menu_call("GetProperty", g_variant_new("(is)", 2, "toggle-type")).value, nullptr);  // no check marks
  // For GetProperty, an unknown id is an error.
  EXPECT_EQ(menu_call("GetProperty", g_variant_new("(is)", 7, "label")).value, nullptr);

  // For a known id, false means the host need not fetch the layout again.
  auto about = menu_call("AboutToShow", g_variant_new("(i)", 0));
  ASSERT_NE(about.value, nullptr) << about.error;
  gboolean need_update = TRUE;
  g_variant_get(about.value, "(b)", &need_update);
  EXPECT_FALSE(need_update);
  g_variant_unref(about.value);
  // Id -1 is refused.
  EXPECT_EQ(menu_call("AboutToShow", g_variant_new("(i)", -1)).value, nullptr);

  const gint32 show_ids[] = {0, 2, 12};
  // Ids 0, 2 and 12: the answer is (ids needing an update, ids in error), so the known ids give
  // nothing and 12 lands in the error list.
  auto about_group = menu_call(
      "AboutToShowGroup",
      g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, show_ids, 3, sizeof(gint32))));
  ASSERT_NE(about_group.value, nullptr) << about_group.error;
  printed = g_variant_print(about_group.value, FALSE);
  EXPECT_STREQ(printed, "([], [12])");
  g_free(printed);
  g_variant_unref(about_group.value);
}

TEST_F(SniTest, HostClicksReachTheTrayIconEventsAsTheirButtons) {
  using shell::ButtonState;
  using shell::MouseButton;
  using shell::TrayEventKind;
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  struct Case {
    const char* method;
    // A function, so each call gets a freshly built argument tuple, which the call consumes.
    GVariant* (*args)();
    std::optional<shell::TrayIconEvent> event;
  };
  // Activate maps to a left click, SecondaryActivate to the middle button and ContextMenu to the
  // right, each as a single Up click; Scroll gives no event.
  const Case cases[] = {
      {"Activate", [] { return g_variant_new("(ii)", 0, 0); }, {{TrayEventKind::Click, MouseButton::Left, ButtonState::Up}}},
      {"SecondaryActivate", [] { return g_variant_new("(ii)", 5, 6); },
       {{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up}}},
      {"ContextMenu", [] { return g_variant_new("(ii)", 40, 50); },
       {{TrayEventKind::Click, MouseButton::Right, ButtonState::Up}}},
      {"Scroll", [] { return g_variant_new("(is)", 120, "vertical"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    tray_events_.clear();
    // The reply must succeed for every method, Scroll included.
    auto reply = item_call(c.method, c.args());
    ASSERT_NE(reply.value, nullptr) << c.method << ": " << reply.error;
    g_variant_unref(reply.value);
    if (c.event) {
      ASSERT_EQ(tray_events_.size(), 1u) << c.method;
      EXPECT_TRUE(same_event(tray_events_[0], *c.event)) << c.method;
    } else {
      EXPECT_TRUE(tray_events_.empty()) << c.method;
    }
  }
  // Only a host that asks for it gets the menu drawn by us, where it asked.
  EXPECT_EQ(popups_, (std::vector<std::pair<int, int>>{{40, 50}}));
  // No host click is taken as a menu choice.
  EXPECT_TRUE(menu_events_.empty());
}

TEST_F(SniTest, ClickedMenuEntriesReachTheMenuEventsByTheProgramsIds) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  struct Case {
    gint32 id;
    const char* event;
    bool answered;
    std::vector<std::string> menu_events;
  };
  // A click on 2 or 3 gives the program's ids. The disabled status entry, the root, and events
  // other than clicked are answered but dropped, while ids 4 and -1 are errors.
  const Case cases[] = {
      {2, "clicked", true, {"abrir"}},
      {3, "clicked", true, {"salir"}},
      {1, "clicked", true, {}},  // the status line cannot be chosen
      {0, "clicked", true, {}},
      {2, "hovered", true, {}},
      {3, "opened", true, {}},
      {4, "clicked", false, {}},
      {-1, "clicked", false, {}},
  };
  for (const auto& c : cases) {
    menu_events_.clear();
    // The data variant and the timestamp play no part in these checks.
    auto reply = menu_call("Event", g_variant_new("(isvu)", c.id, c.event, g_variant_new_string(""), 0u));
    EXPECT_EQ(reply.value != nullptr, c.answered) << c.id << " " << c.event << ": " << reply.error;
    if (reply.value != nullptr) g_variant_unref(reply.value);
    EXPECT_EQ(menu_events_, c.menu_events) << c.id << " " << c.event;
  }

  menu_events_.clear();
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 8, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 2, "clicked", g_variant_new_int32(0), 0u);
  // Unknown 8 beside known 2: the call succeeds, returns [8] as the ids in error, and still
  // delivers the click on 2.
  auto group = menu_call("EventGroup", g_variant_new("(a(isvu))", &events));
  ASSERT_NE(group.value, nullptr) << group.error;
  gchar* printed = g_variant_print(group.value, FALSE);
  EXPECT_STREQ(printed, "([8],)");
  g_free(printed);
  g_variant_unref(group.value);
  EXPECT_EQ(menu_events_, (std::vector<std::string>{"abrir"}));
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 8, "clicked", g_variant_new_int32(0), 0u);
  // A group in which every id is unknown fails as a whole.
  EXPECT_EQ(menu_call("EventGroup", g_variant_new("(a(isvu))", &events)).value, nullptr);
}

TEST_F(SniTest, ALabelChangeFromAnotherThreadIsDoneOnTheMainThreadAndAnnouncedOnce) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  std::vector<std::string> updates;
  // Records every label-change signal from /MenuBar as printed text. updates must outlive the
  // subscription, which is dropped at the end.
  const guint subscription = g_dbus_connection_signal_subscribe(
      host_, nullptr, kMenuInterface, "ItemsPropertiesUpdated", "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer user_data) {
        gchar* printed = g_variant_print(parameters, FALSE);
        static_cast<std::vector<std::string>*>(user_data)->push_back(printed);
        g_free(printed);
      },
      &updates, nullptr);
  // A round trip to the item: signals it sent before the answer have arrived by then.
  auto settle = [&] { EXPECT_EQ(layout_labels().size(), 3u); };
  settle();

  const auto main_thread = std::this_thread::get_id();
  std::optional<std::thread::id> observed_on;
  // Records the thread on which the entry's watchers run.
  const unsigned token = items_[0]->watch([&](const TrayMenuItem&) { observed_on = std::this_thread::get_id(); });
  std::atomic<bool> returned{false};
  bool changed_before_return = false;
  // Another thread goes through the main thread, as the program's run_and_wait does.
  std::thread page([&] {
    run_on_main_and_wait([&] { (void)items_[0]->set_text("Servicio_sin responder"); });
    changed_before_return = observed_on.has_value();
    returned = true;
  });
  // The main thread spins while it waits, and that is what lets the queued job run; calling join
  // alone here would block the job and never return.
  ASSERT_TRUE(spin_until([&] { return returned.load(); }));
  page.join();
  // Removed before the next set_text, so later changes are not recorded.
  items_[0]->unwatch(token);
  EXPECT_TRUE(changed_before_return);
  ASSERT_TRUE(observed_on.has_value());
  EXPECT_EQ(*observed_on, main_thread);

  settle();
  // Screen readers get the text as is, without the mnemonic escaping.
  EXPECT_EQ(updates, (std::vector<std::string>{"([(1, {'label': <'Servicio__sin responder'>, 'accessible-desc': "
                                               "<'Servicio_sin responder'>})], [])"}));
  // The served label doubles the underscore, while text() below keeps the text as it was set.
  EXPECT_EQ(layout_labels(), (std::vector<std::string>{"Servicio__sin responder", "Abrir", "Salir"}));
  EXPECT_EQ(items_[0]->text(), "Servicio_sin responder");

  // The same text again: nothing to tell the host.
  (void)items_[0]->set_text("Servicio_sin responder");
  settle();
  // Still one signal: setting the same text again sent nothing.
  EXPECT_EQ(updates.size(), 1u);
  g_dbus_connection_signal_unsubscribe(host_, subscription);
}

TEST(DbusMenuLabel, UnderscoresAreDoubledAndNothingElseChanges) {
  // Each '_' becomes "__"; accents, the middle dot, markup, a format sign and a backslash pass
  // through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Abrir", "Abrir"},
      {"_", "__"},
      {"a_b", "a__b"},
      {"__init__", "____init____"},
      {"Sin cámaras · 2 _DVR_", "Sin cámaras · 2 __DVR__"},
      {"<b>&amp;</b> %s \\n", "<b>&amp;</b> %s \\n"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(shell::os::dbusmenu_label(text), label) << text;
}

TEST_F(SniTest, ANewPictureAndTooltipAreAnnouncedToHostsAndTheLegacyIconMadeLaterShowsThem) {
  // Held in a unique_ptr so it can vanish partway through the test.
  auto watcher = std::make_unique<StandInWatcher>(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  std::vector<std::string> signals;
  // Records the name of every signal sent from the item path.
  const guint subscription = g_dbus_connection_signal_subscribe(
      host_, nullptr, kItemInterface, nullptr, "/StatusNotifierItem", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
         gpointer user_data) { static_cast<std::vector<std::string>*>(user_data)->push_back(signal); },
      &signals, nullptr);
  // A round trip to the bus: the subscription's match rule is in place before anything is sent.
  auto round_trip = call(host_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr);
  ASSERT_NE(round_trip.value, nullptr) << round_trip.error;
  g_variant_unref(round_trip.value);
  // Reads one item property with Properties.Get and unboxes the variant; the caller releases the
  // result, which is null on failure.
  auto property = [&](const char* name) {
    auto reply = call(host_, tray_->bus_name().c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                      "Get", g_variant_new("(ss)", kItemInterface, name));
    EXPECT_NE(reply.value, nullptr) << reply.error;
    GVariant* boxed = reply.value ? g_variant_get_child_value(reply.value, 0) : nullptr;
    GVariant* value = boxed ? g_variant_get_variant(boxed) : nullptr;
    if (boxed) g_variant_unref(boxed);
    if (reply.value) g_variant_unref(reply.value);
    return value;
  };
  // The first pixel's four bytes as served, in the item's ARGB order; empty when there is no
  // pixmap.
  auto first_pixel = [&] {
    GVariant* pixmaps = property("IconPixmap");
    std::vector<std::uint8_t> argb;
    if (pixmaps != nullptr && g_variant_n_children(pixmaps) >= 1) {
      GVariant* bytes = nullptr;
      g_variant_get_child(pixmaps, 0, "(ii@ay)", nullptr, nullptr, &bytes);
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
      argb.assign(data, data + std::min<gsize>(size, 4));
      g_variant_unref(bytes);
    }
    if (pixmaps != nullptr) g_variant_unref(pixmaps);
    return argb;
  };
  auto tooltip = [&] {
    GVariant* value = property("ToolTip");
    const char* title = nullptr;
    std::string text = "<none>";
    if (value != nullptr) {
      g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
      text = title;
      g_variant_unref(value);
    }
    return text;
  };

  shell::Image red = test_icon();
  // Red 0xf8 and alpha 0xff on the first pixel, so the item serves ff f8 22 33 for it.
  red.rgba[0] = 0xf8;
  red.rgba[3] = 0xff;
  ASSERT_TRUE(tray_->set_icon(red).ok());
  ASSERT_TRUE(tray_->set_tooltip("Conectado \xC2\xB7 ninguna c\xC3\xA1mara responde").ok());
  ASSERT_TRUE(tray_->set_tooltip("Conectado \xC2\xB7 ninguna c\xC3\xA1mara responde").ok());  // unchanged: no signal
  EXPECT_EQ(first_pixel(), (std::vector<std::uint8_t>{0xff, 0xf8, 0x22, 0x33}));
  EXPECT_EQ(tooltip(), "Conectado \xC2\xB7 ninguna c\xC3\xA1mara responde");
  // Exactly one NewIcon and one NewToolTip, so the repeated tooltip sent nothing.
  EXPECT_EQ(signals, (std::vector<std::string>{"NewIcon", "NewToolTip"}));
  shell::Image empty;
  // An empty image is refused, and the served picture stays as it was.
  EXPECT_FALSE(tray_->set_icon(empty).ok());
  EXPECT_EQ(first_pixel(), (std::vector<std::uint8_t>{0xff, 0xf8, 0x22, 0x33}));

  // The panel goes away: the legacy icon, made only now, shows what the item showed.
  watcher->vanish();
  ASSERT_TRUE(wait_for_mode(TrayMode::Legacy));
  // The legacy icon, made only now, starts with the current picture and tooltip.
  EXPECT_EQ(legacy_.pixels, red.rgba);
  EXPECT_EQ(legacy_.tooltip, "Conectado \xC2\xB7 ninguna c\xC3\xA1mara responde");
  // In legacy mode, a new tooltip goes straight to the legacy icon.
  ASSERT_TRUE(tray_->set_tooltip("Sin vincular").ok());
  EXPECT_EQ(legacy_.tooltip, "Sin vincular");
  g_dbus_connection_signal_unsubscribe(host_, subscription);
}

TEST_F(SniTest, WithoutAWatcherTheLegacyIconServesUntilOneAppearsAndAgainWhenItGoes) {
  // No watcher is started, so the tray falls back to the legacy icon.
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::Legacy));
  EXPECT_EQ(legacy_visible_, std::optional<bool>(true));

  auto watcher = std::make_unique<StandInWatcher>(bus_);
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  // Registering with a watcher hides the legacy icon.
  EXPECT_EQ(legacy_visible_, std::optional<bool>(false));
  ASSERT_EQ(watcher->registered.size(), 1u);
  EXPECT_EQ(watcher->registered[0].service, tray_->bus_name());

  watcher->vanish();
  ASSERT_TRUE(wait_for_mode(TrayMode::Legacy));
  EXPECT_EQ(legacy_visible_, std::optional<bool>(true));

  auto again = std::make_unique<StandInWatcher>(bus_);
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  EXPECT_EQ(legacy_visible_, std::optional<bool>(false));
  ASSERT_EQ(again->registered.size(), 1u);
  EXPECT_EQ(again->registered[0].service, tray_->bus_name());
  EXPECT_EQ(legacy_made_, 1);  // made once, shown and hidden since

  // The menu is still served after all the switching.
  EXPECT_EQ(layout_labels(), (std::vector<std::string>{kConectando, "Abrir", "Salir"}));
}

TEST_F(SniTest, AWatcherThatRefusesTheItemLeavesTheLegacyIconShown) {
  // A watcher that rejects the registration: the tray stays legacy and logs why.
  StandInWatcher watcher(bus_, /*refuse=*/true);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::Legacy));
  EXPECT_EQ(legacy_visible_, std::optional<bool>(true));
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("unable to register the tray icon with the watcher"), std::string::npos) << log_.back();
}

TEST_F(SniTest, WithNeitherAWatcherNorADisplayTheIconWaitsHiddenForAWatcher) {
  // No watcher and a legacy factory that fails: nothing is shown, and the tray waits hidden.
  make_tray(/*legacy_possible=*/false);
  ASSERT_TRUE(wait_for_mode(TrayMode::Hidden));
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("no display"), std::string::npos) << log_.back();
  // Nothing shows it (Wayland without a watcher): the program is told so.
  ASSERT_TRUE(spin_until([&] { return !shown_reports_.empty(); }));
  // Reported once, as not shown.
  EXPECT_EQ(shown_reports_, std::vector<bool>{false});
  StandInWatcher watcher(bus_);
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  ASSERT_TRUE(spin_until([&] { return shown_reports_.size() == 2; }));
  // The watcher, which has a host, is reported as shown. Each report is a change, so there are
  // exactly two.
  EXPECT_EQ(shown_reports_, (std::vector<bool>{false, true}));
}

TEST_F(SniTest, WithNoSessionBusTheLegacyIconIsTheTrayAndWithoutADisplayThereIsNone) {
  // Without a connection the tray is legacy at once, which is why the mode is read without
  // waiting.
  make_tray(/*legacy_possible=*/true, /*with_bus=*/false);
  EXPECT_EQ(tray_->mode(), TrayMode::Legacy);
  EXPECT_EQ(legacy_visible_, std::optional<bool>(true));
  tray_.reset();

  // Parts with no connection set and a failing legacy factory: create itself fails.
  shell::os::TrayParts parts;
  parts.spec.id = "main";
  parts.spec.icon = test_icon();
  parts.make_legacy_icon = [](std::function<void()>) -> shell::Result<std::unique_ptr<shell::os::LegacyIcon>> {
    return shell::make_error("no display");
  };
  EXPECT_FALSE(LinuxTray::create(std::move(parts)).ok());
}

TEST_F(SniTest, GoingAwayReleasesTheNameSoHostsDropTheItem) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  const std::string name = tray_->bus_name();
  // Destroying the tray must release its bus name.
  tray_.reset();
  bool gone = false;
  // Asks the bus whether the name still has an owner, until it has none; a failed call simply
  // polls again.
  ASSERT_TRUE(spin_until([&] {
    auto owner = call(host_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", name.c_str()));
    if (owner.value == nullptr) return false;
    gboolean has = TRUE;
    g_variant_get(owner.value, "(b)", &has);
    g_variant_unref(owner.value);
    gone = !has;
    return gone;
  }));
}

namespace {

// A square image of the given width, transparent black except for its first byte, the first
// pixel's red, which is set to mark.
shell::Image sized_icon(int width, std::uint8_t mark) {
  shell::Image image{width, width, std::vector<std::uint8_t>(static_cast<std::size_t>(width * width * 4), 0)};
  image.rgba[0] = mark;
  return image;
}

}  // namespace

TEST_F(SniTest, TheIconComesInEverySizeItWasGivenSmallestFirstAndANewSetReplacesIt) {
  StandInWatcher watcher(bus_);
  // Extra sizes 32 and 24, given out of order, beside the 16 px spec icon.
  make_tray(true, true, {sized_icon(32, 1), sized_icon(24, 2)});
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  auto sizes = [&] {
    auto reply = call(host_, tray_->bus_name().c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                      "Get", g_variant_new("(ss)", kItemInterface, "IconPixmap"));
    std::vector<std::pair<int, int>> out;  // width, first byte (alpha of the first pixel is 0: red there)
    if (reply.value == nullptr) return out;
    GVariant* boxed = g_variant_get_child_value(reply.value, 0);
    GVariant* pixmaps = g_variant_get_variant(boxed);
    for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
      gint32 width = 0;
      gint32 height = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
      EXPECT_EQ(width, height);
      EXPECT_EQ(size, static_cast<gsize>(width * height * 4));
      // data[1] is the red byte in ARGB order, which carries the mark; -1 for a picture that is
      // too short.
      out.emplace_back(width, size > 1 ? data[1] : -1);
      g_variant_unref(bytes);
    }
    g_variant_unref(pixmaps);
    g_variant_unref(boxed);
    g_variant_unref(reply.value);
    return out;
  };
  // The first picture (16 px, red 0x11) and its larger sizes.
  EXPECT_EQ(sizes(), (std::vector<std::pair<int, int>>{{16, 0x11}, {24, 2}, {32, 1}}));

  // A new set replaces every size, the 16 px one included, and is served smallest first: 64 and 22
  // become 22, 64.
  ASSERT_TRUE(tray_->set_icon_sizes({sized_icon(64, 4), sized_icon(22, 3)}).ok());
  EXPECT_EQ(sizes(), (std::vector<std::pair<int, int>>{{22, 3}, {64, 4}}));
  shell::Image broken = sized_icon(48, 5);
  broken.rgba.pop_back();
  // One picture a byte short of 48×48×4 makes the whole set fail, and an empty set fails too; the
  // served sizes stay 22 and 64.
  EXPECT_FALSE(tray_->set_icon_sizes({sized_icon(16, 6), broken}).ok());
  EXPECT_FALSE(tray_->set_icon_sizes({}).ok());
  EXPECT_EQ(sizes(), (std::vector<std::pair<int, int>>{{22, 3}, {64, 4}}));

  // A legacy icon made later gets them all.
  watcher.vanish();
  ASSERT_TRUE(wait_for_mode(TrayMode::Legacy));
  // The legacy icon made later receives both sizes, smallest first.
  EXPECT_EQ(legacy_.widths, (std::vector<int>{22, 64}));
}

TEST_F(SniTest, AHostsActivationTokenReachesTheProgramBeforeTheClickItCameWith) {
  StandInWatcher watcher(bus_);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  // The token call comes first. The token must reach the program unchanged and before the click.
  for (const char* method : {"ProvideXdgActivationToken", "Activate"}) {
    auto reply = std::string(method) == "Activate" ? item_call(method, g_variant_new("(ii)", 0, 0))
                                                   : item_call(method, g_variant_new("(s)", "kwin-7_TIME42"));
    ASSERT_NE(reply.value, nullptr) << method << ": " << reply.error;
    g_variant_unref(reply.value);
  }
  EXPECT_EQ(happenings_, (std::vector<std::string>{"token kwin-7_TIME42", "click"}));
}

TEST_F(SniTest, AWatcherCountsAsShowingTheIconOnlyWhileAHostIsThere) {
  // A watcher that accepts the item but reports no host.
  StandInWatcher watcher(bus_, /*refuse=*/false, /*host=*/false);
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  // Registered, but no panel draws it: not shown, once the grace time is over.
  ASSERT_TRUE(spin_until([&] { return !shown_reports_.empty(); }));
  EXPECT_EQ(shown_reports_, std::vector<bool>{false});
  // icon_shown agrees with the last report.
  EXPECT_EQ(tray_->icon_shown(), std::optional<bool>(false));

  // A host appearing and then going is reported once each time, and no legacy icon is made while
  // the watcher stays.
  watcher.set_host(true);
  ASSERT_TRUE(spin_until([&] { return shown_reports_.size() == 2; }));
  EXPECT_EQ(tray_->icon_shown(), std::optional<bool>(true));
  watcher.set_host(false);
  ASSERT_TRUE(spin_until([&] { return shown_reports_.size() == 3; }));
  EXPECT_EQ(shown_reports_, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(legacy_made_, 0);
}

TEST_F(SniTest, TheLegacyIconCountsAsShownOnlyWhileATrayHasTakenItIn) {
  make_tray();
  ASSERT_TRUE(wait_for_mode(TrayMode::Legacy));
  ASSERT_TRUE(spin_until([&] { return !shown_reports_.empty(); }));
  EXPECT_EQ(shown_reports_, std::vector<bool>{false});

  legacy_.embed(true);  // a tray came up after all
  // A gain is reported within the embed call itself; the loss below is reported only after
  // spinning.
  EXPECT_EQ(shown_reports_, (std::vector<bool>{false, true}));
  legacy_.embed(false);
  ASSERT_TRUE(spin_until([&] { return shown_reports_.size() == 3; }));
  EXPECT_EQ(shown_reports_, (std::vector<bool>{false, true, false}));

  StandInWatcher watcher(bus_);
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  // Moving to a watcher with a host reports the icon as shown again.
  ASSERT_TRUE(spin_until([&] { return shown_reports_.size() == 4; }));
  EXPECT_EQ(shown_reports_, (std::vector<bool>{false, true, false, true}));
}

TEST_F(SniTest, GoingFromTheWatcherToALegacyIconATrayTakesInLeavesTheIconShownThroughout) {
  legacy_.embedded = true;  // an XEmbed tray is there too
  auto watcher = std::make_unique<StandInWatcher>(bus_);
  make_tray();
  ASSERT_TRUE(spin_until([&] { return !shown_reports_.empty(); }));
  watcher->vanish();
  ASSERT_TRUE(wait_for_mode(TrayMode::Legacy));
  auto again = std::make_unique<StandInWatcher>(bus_);
  ASSERT_TRUE(wait_for_mode(TrayMode::StatusNotifier));
  // Past the grace time, and still never reported as missing.
  const auto settled = std::chrono::steady_clock::now() + 3 * kGrace;
  // Spins for three grace periods, 900 ms, long enough for a delayed "not shown" report to have
  // arrived.
  spin_until([&] { return std::chrono::steady_clock::now() > settled; });
  // A single report for the whole run: the switches were never counted as missing.
  EXPECT_EQ(shown_reports_, std::vector<bool>{true});
  EXPECT_EQ(tray_->icon_shown(), std::optional<bool>(true));
}

TEST(NotificationService, IsFoundUnderEitherNameOrAsAServiceTheBusStartsAndMissingOtherwise) {
  // mkdtemp fills in the Xs and creates the folder, which each private bus is given as its service
  // directory.
  char folder_template[] = "/tmp/notification-services-XXXXXX";
  const std::string services = mkdtemp(folder_template);
  const std::string service_file = services + "/org.freedesktop.Notifications.service";
  struct Case {
    const char* what;
    const char* owned;    // a name some peer owns, or null
    bool startable;       // the bus can start org.freedesktop.Notifications
    bool found;
  };
  const Case cases[] = {
      {"nothing", nullptr, false, false},
      {"a freedesktop daemon running", "org.freedesktop.Notifications", false, true},
      {"GNOME Shell", "org.gtk.Notifications", false, true},
      {"a daemon the bus starts", nullptr, true, true},
      {"another name only", "org.kde.StatusNotifierWatcher", false, false},
  };
  for (const auto& c : cases) {
    // Each case starts without a service file.
    std::remove(service_file.c_str());
    if (c.startable) {
      // Lists the service as startable even though its program would fail, so finding it depends
      // only on the listing, not on a running daemon.
      std::ofstream(service_file) << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n";
    }
    // A fresh private bus for each case, reading its services from the folder.
    PrivateBus bus(services);
    GDBusConnection* peer = bus.connect();
    if (c.owned != nullptr) {
      // The peer takes the name, so the program's connection sees it owned.
      GVariant* owned = g_dbus_connection_call_sync(peer, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", c.owned, 4u), G_VARIANT_TYPE("(u)"),
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      ASSERT_NE(owned, nullptr) << c.what;
      g_variant_unref(owned);
    }
    // The program asks on a connection of its own.
    GDBusConnection* program = bus.connect();
    const auto found = shell::os::find_notification_service(program);
    EXPECT_EQ(found.ok(), c.found) << c.what;
    if (!found.ok()) {
      // Every miss gives the same message.
      EXPECT_EQ(found.error().message, "no desktop notification service on the session bus") << c.what;
    }
    g_object_unref(program);
    g_object_unref(peer);
  }
  // The folder is removed once it is empty.
  std::remove(service_file.c_str());
  rmdir(services.c_str());
  // A null connection is refused as well.
  EXPECT_FALSE(shell::os::find_notification_service(nullptr).ok());
}
