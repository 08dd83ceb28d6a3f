// One copy per session, with real programs: a second copy hands its exact arguments and
// working folder to the first and ends with 0; two copies started at once end with one. What
// other programs send to the window (nonsense messages, a window of the same name) changes
// nothing.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>

#include "support/child_events.hpp"
#include "shell/json.hpp"

namespace {

using testing_support::collect;
using testing_support::read_lines;
using testing_support::Collected;
using testing_support::fixture;

// Each call gives an id that no other test in this run uses: the process id plus an atomic
// counter, e.g. "test.instance.1234.0" and then "test.instance.1234.1". A copy still running from
// one test therefore shares its id with no later test.
std::string fresh_id() {
  static std::atomic<int> counter{0};
  return "test.instance." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter++);
}

// True when any stdout line the child printed equals `line` exactly.
bool has_line(const Collected& c, const std::string& line) {
  return std::find(c.out.begin(), c.out.end(), line) != c.out.end();
}

TEST(WindowsSingleInstance, ASecondCopyHandsItsExactArgumentsAndFolderToTheFirst) {
  const std::string id = fresh_id();
  auto children = shell::make_child_processes();
  auto first = children->spawn({fixture("instance_probe.exe"), {id}, {}, std::nullopt});
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The second copy starts only after the first has said "primary", so it meets a running first
  // copy rather than racing it.
  ASSERT_EQ(read_lines(first.value().events, 1), std::vector<std::string>{"primary"});

  // Arguments that a Windows command line must quote or escape: a space, non-ASCII letters, an
  // empty argument, embedded quotes, a trailing backslash, a backslash before a quote, and one
  // that looks like an option. Each must reach the first copy byte for byte.
  const std::vector<std::string> tricky = {"con espacio", "ñandú", "", "\"comillas\"", "barra\\", "a\\\"b", "--autostart"};
  std::vector<std::string> args{id};
  args.insert(args.end(), tricky.begin(), tricky.end());
  // This folder is the second copy's working folder, and the first copy must report it as the
  // "cwd" of the hand-over.
  const auto folder = std::filesystem::temp_directory_path();
  auto second = children->spawn({fixture("instance_probe.exe"), args, {}, folder});
  ASSERT_TRUE(second.ok()) << second.error().message;
  const Collected handed = collect(second.value().events);
  EXPECT_EQ(handed.out, std::vector<std::string>{"handed-over"});
  ASSERT_TRUE(handed.end.has_value());
  EXPECT_EQ(handed.end->code, 0);

  const Collected received = collect(first.value().events);
  ASSERT_EQ(received.out.size(), 1u);
  // The line is "handover " followed by JSON. The substr(9) below skips exactly those nine
  // characters: eight letters and the space.
  ASSERT_TRUE(received.out[0].starts_with("handover "));
  const auto json = shell::Json::parse(received.out[0].substr(9));
  auto got = json["args"].get<std::vector<std::string>>();
  ASSERT_FALSE(got.empty());
  got.erase(got.begin());  // the program's own path
  EXPECT_EQ(got, args);
  // std::filesystem::equivalent cannot tell under mingw (no inode numbers): compare the names.
  auto without_slash = [](std::string p) {
    while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    return p;
  };
  // Trailing slashes are dropped on both sides, but never below three characters, so "C:\Temp\"
  // and "C:\Temp" compare equal while a drive root "C:\" keeps its slash.
  EXPECT_EQ(without_slash(json["cwd"].get<std::string>()), without_slash(folder.string()));
  // After one hand-over the first copy has ended by itself, with 0.
  ASSERT_TRUE(received.end.has_value());
  EXPECT_EQ(received.end->code, 0);
}

// The first copy must still take a hand-over afterwards: its posted work still runs.
void expect_handover_reaches(const shell::SpawnedChild& first, shell::ChildProcesses& children, const std::string& id) {
  // This second copy carries the same id plus one non-ASCII argument, which is then looked for
  // anywhere in the JSON line.
  auto second = children.spawn({fixture("instance_probe.exe"), {id, "después"}, {}, std::nullopt});
  ASSERT_TRUE(second.ok()) << second.error().message;
  const Collected handed = collect(second.value().events);
  EXPECT_EQ(handed.out, std::vector<std::string>{"handed-over"});
  // The first copy's events are read only after the second has ended. By then the hand-over line,
  // if it came, is already there.
  const Collected received = collect(first.events);
  ASSERT_EQ(received.out.size(), 1u) << "the first copy did not take the hand-over";
  EXPECT_TRUE(received.out[0].starts_with("handover ")) << received.out[0];
  EXPECT_NE(received.out[0].find("después"), std::string::npos) << received.out[0];
  ASSERT_TRUE(received.end.has_value());
  EXPECT_EQ(received.end->code, 0);
}

TEST(WindowsSingleInstance, NonsenseMessagesFromAnotherProgramLeaveTheFirstCopyRunning) {
  const std::string id = fresh_id();
  auto children = shell::make_child_processes();
  auto first = children->spawn({fixture("instance_probe.exe"), {id}, {}, std::nullopt});
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_EQ(read_lines(first.value().events, 1), std::vector<std::string>{"primary"});

  // The poster gets the same id so that it aims at the first copy's window. It must report "posted
  // 64" before the real hand-over is tried.
  auto poster = children->spawn({fixture("message_poster.exe"), {id}, {}, std::nullopt});
  ASSERT_TRUE(poster.ok()) << poster.error().message;
  const Collected posted = collect(poster.value().events);
  ASSERT_EQ(posted.out, std::vector<std::string>{"posted 64"});

  expect_handover_reaches(first.value(), *children, id);
}

TEST(WindowsSingleInstance, AWindowOfAnotherProgramWithOurNameIsNotTakenForTheFirstCopy) {
  const std::string id = fresh_id();
  auto children = shell::make_child_processes();
  auto first = children->spawn({fixture("instance_probe.exe"), {id}, {}, std::nullopt});
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_EQ(read_lines(first.value().events, 1), std::vector<std::string>{"primary"});
  // Made after the first copy's window, so that a lookup by name alone finds it first.
  auto decoy = children->spawn({fixture("decoy_instance.exe"), {id}, {}, std::nullopt});
  ASSERT_TRUE(decoy.ok()) << decoy.error().message;
  // Waiting for "ready" makes sure the decoy's window exists before the hand-over looks for the
  // first copy.
  ASSERT_EQ(read_lines(decoy.value().events, 1), std::vector<std::string>{"ready"});

  expect_handover_reaches(first.value(), *children, id);

  // The decoy is killed before its events are collected. Any line it printed after "ready" would
  // mean it was handed the arguments.
  ASSERT_TRUE(children->kill_tree(decoy.value().child->pid()).ok());
  EXPECT_TRUE(collect(decoy.value().events).out.empty()) << "the other program was handed the arguments";
}

// Neither copy waits for the other here. Whichever printed "primary" is taken as the first copy;
// if neither did, cb is used and the next check fails with "neither copy ran".
TEST(WindowsSingleInstance, TwoCopiesStartedAtOnceEndWithOne) {
  const std::string id = fresh_id();
  auto children = shell::make_child_processes();
  auto a = children->spawn({fixture("instance_probe.exe"), {id, "a"}, {}, std::nullopt});
  auto b = children->spawn({fixture("instance_probe.exe"), {id, "b"}, {}, std::nullopt});
  ASSERT_TRUE(a.ok() && b.ok());
  const Collected ca = collect(a.value().events);
  const Collected cb = collect(b.value().events);
  const bool a_first = has_line(ca, "primary");
  const Collected& primary = a_first ? ca : cb;
  const Collected& second = a_first ? cb : ca;
  EXPECT_TRUE(has_line(primary, "primary")) << "neither copy ran";
  EXPECT_EQ(second.out, std::vector<std::string>{"handed-over"});
  // The copy that won prints two lines: "primary", then the hand-over from the other.
  ASSERT_EQ(primary.out.size(), 2u);
  EXPECT_TRUE(primary.out[1].starts_with("handover "));
}

}  // namespace

// An installer finds the running copy by its hidden window's class and sends it WM_CLOSE: the copy
// ends as "Salir" ends it, with 0, not on with a destroyed window.
TEST(WindowsSingleInstance, WmCloseToTheHiddenWindowEndsTheRunningCopy) {
  const std::string id = fresh_id();
  auto children = shell::make_child_processes();
  auto first = children->spawn({fixture("instance_probe.exe"), {id}, {}, std::nullopt});
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_EQ(read_lines(first.value().events, 1), std::vector<std::string>{"primary"});
  // The class name widens each char of the id; this holds only because the id is plain ASCII
  // (letters, digits and dots).
  const std::wstring host_class = std::wstring(id.begin(), id.end()) + L".host";
  HWND host = FindWindowW(host_class.c_str(), nullptr);
  ASSERT_NE(host, nullptr);
  DWORD_PTR answer = 0;
  // SMTO_ABORTIFHUNG with a 5 s limit makes a hung window fail this assert instead of blocking the
  // test.
  ASSERT_TRUE(SendMessageTimeoutW(host, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
  const Collected ended = collect(first.value().events, std::chrono::seconds(10));
  // Nothing after "primary": the copy ended without printing a hand-over.
  EXPECT_TRUE(ended.out.empty());
  ASSERT_TRUE(ended.end.has_value()) << "the copy runs on after WM_CLOSE";
  EXPECT_EQ(ended.end->code, 0);
}
