// Before an update replaces the installed program, the new program runs in its self-check
// mode; one that cannot start, fails, hangs or says nothing is never swapped in. A bundle that
// passes keeps the one it replaced beside it until the new program has started once, and a
// restart that cannot start the new program brings the old one back and starts it.

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>

#include "linux/install.hpp"
#include "linux/previous_bundle.hpp"
#include "linux/process.hpp"
#include "shell/app.hpp"
#include "shell/process.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;
using namespace std::chrono_literals;
using Snapshot = std::map<std::string, std::string>;

// A staged bundle whose program is the given shell script.
std::vector<Entry> bundle_with_program(const std::string& script, int mode = 0755) {
  return {
      {Entry::Dir, "ostrel-desktop/", "", 0755},
      {Entry::File, "ostrel-desktop/ostrel-desktop", script, mode},
      {Entry::Dir, "ostrel-desktop/bridge/", "", 0755},
      {Entry::File, "ostrel-desktop/bridge/ostrel-bridge", "new bridge", 0755},
  };
}

// Answers the self-check only when asked with the flag.
const std::string kGoodProgram = "#!/bin/sh\n[ \"$1\" = --self-check ] || exit 3\necho 'Ostrel 1.5.14'\n";

class UpdaterSelfCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bundle_ / "bridge");
    write_file(bundle_ / "ostrel-desktop", "old program");
    write_file(bundle_ / "bridge" / "ostrel-bridge", "old bridge");
    fs::permissions(bundle_ / "ostrel-desktop", fs::perms(0755));
    old_ = snapshot(bundle_);
  }

  shell::Result<void> install(const std::vector<Entry>& entries, std::chrono::milliseconds limit = 20s) {
    write_tar_gz(archive_, entries);
    shell::BundleLocation where{bundle_, "ostrel-desktop"};
    where.self_check_flag = shell::kSelfCheckFlag;
    where.self_check_limit = limit;
    where.keep_previous = true;
    return shell::install_bundle(archive_, where);
  }

  std::vector<std::string> beside() const { return names_in(bundle_.parent_path()); }

  TempDir root_;
  fs::path bundle_ = root_ / "apps/ostrel-desktop";
  fs::path archive_ = root_ / "update.tar.gz";
  Snapshot old_;
};

TEST_F(UpdaterSelfCheck, AProgramThatFailsItsSelfCheckIsNeverSwappedIn) {
  const std::string refused = "the new version failed its self-check and was not installed: ";
  struct Case {
    const char* name;
    std::string program;
    int mode;
    std::string error;
  };
  const Case cases[] = {
      {"a library missing",
       "#!/bin/sh\necho 'ostrel-desktop: error while loading shared libraries: libwebkit2gtk-4.1.so.0' >&2\nexit 127\n",
       0755,
       refused + "it ended with status 127: ostrel-desktop: error while loading shared libraries: libwebkit2gtk-4.1.so.0"},
      {"not a program at all", "garbage", 0755, refused + "it cannot be started: Exec format error"},
      {"a crash", "#!/bin/sh\nkill -SEGV $$\n", 0755, refused + "it was ended by signal 11"},
      {"says nothing", "#!/bin/sh\nexit 0\n", 0755, refused + "it printed no version"},
      {"hangs", "#!/bin/sh\necho 'Ostrel 1.5.14'\nexec sleep 30\n", 0755, refused + "it did not finish within 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    auto r = install(bundle_with_program(c.program, c.mode), 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(snapshot(bundle_), old_);
    EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
  }
}

// A program built against a library function that this system's copy of the library lacks:
// bound lazily, it loads and answers its self-check, and fails only once it calls the function.
// Every symbol has to resolve at load for the self-check to catch it.
TEST_F(UpdaterSelfCheck, AProgramNeedingAFunctionTheSystemLacksIsNeverSwappedIn) {
  const fs::path system = root_ / "system";
  fs::create_directories(system);
  write_file(system / "newer.c", "int ostrel_newer_function(void) { return 0; }\n");
  write_file(system / "older.c", "int ostrel_older_function(void) { return 0; }\n");
  write_file(root_ / "program.c",
             "#include <stdio.h>\n#include <string.h>\nint ostrel_newer_function(void);\n"
             "int main(int argc, char** argv) {\n"
             "  if (argc > 1 && strcmp(argv[1], \"--self-check\") == 0) { puts(\"Ostrel 1.5.14\"); return 0; }\n"
             "  return ostrel_newer_function();\n}\n");
  const std::string lib = (system / "libostrelnewer.so").string();
  const std::string program = (root_ / "program").string();
  std::string out;
  // Built as the library's newer version has it, then run against the older one in its place.
  ASSERT_EQ(run("cc -shared -fPIC -o " + lib + " " + (system / "newer.c").string(), &out), 0) << out;
  ASSERT_EQ(run("cc -Wl,-z,lazy -o " + program + " " + (root_ / "program.c").string() + " -L" + system.string() +
                    " -lostrelnewer -Wl,-rpath," + system.string(),
                &out),
            0)
      << out;
  ASSERT_EQ(run("cc -shared -fPIC -o " + lib + " " + (system / "older.c").string(), &out), 0) << out;
  // Lazily bound, the program passes a self-check run without it: only immediate binding tells.
  ASSERT_EQ(run("env -u LD_BIND_NOW " + program + " --self-check", &out), 0) << out;

  auto r = install(bundle_with_program(read_file(program)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("the new version failed its self-check and was not installed: it ended with "
                                    "status 127: ",
                                    0),
            0u)
      << r.error().message;
  EXPECT_NE(r.error().message.find("ostrel_newer_function"), std::string::npos) << r.error().message;
  EXPECT_EQ(snapshot(bundle_), old_);
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
}

TEST_F(UpdaterSelfCheck, APassingBundleIsSwappedInAndTheOldOneKeptUntilTheNewOneStarted) {
  auto r = install(bundle_with_program(kGoodProgram));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(read_file(bundle_ / "ostrel-desktop"), kGoodProgram);
  EXPECT_EQ(beside(), (std::vector<std::string>{".ostrel-desktop.previous", "ostrel-desktop"}));
  EXPECT_EQ(snapshot(shell::previous_bundle_path(bundle_)), old_);

  // A second update replaces the kept one: only the last bundle replaced is kept.
  const Snapshot first = snapshot(bundle_);
  ASSERT_TRUE(install(bundle_with_program(kGoodProgram + "# again\n")).ok());
  EXPECT_EQ(snapshot(shell::previous_bundle_path(bundle_)), first);

  // The new program started: the kept bundle goes.
  shell::forget_previous_bundle(bundle_);
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
  EXPECT_FALSE(shell::restore_previous_bundle(bundle_));
}

TEST_F(UpdaterSelfCheck, TheKeptBundleComesBackInPlaceOfTheNewOne) {
  ASSERT_TRUE(install(bundle_with_program(kGoodProgram)).ok());
  EXPECT_TRUE(shell::restore_previous_bundle(bundle_));
  EXPECT_EQ(snapshot(bundle_), old_);
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
}

// A restart whose new program cannot be started puts the kept bundle back and starts its
// program with the same arguments.
TEST_F(UpdaterSelfCheck, ARestartThatCannotStartTheNewProgramStartsThePreviousOne) {
  ASSERT_TRUE(install(bundle_with_program(kGoodProgram)).ok());
  // The old bundle's program is a real one that prints its arguments; the new one cannot start.
  const fs::path kept = shell::previous_bundle_path(bundle_);
  fs::copy_file(std::string(OSTREL_FIXTURES_DIR) + "/updater_argv_dump", kept / "ostrel-desktop",
                fs::copy_options::overwrite_existing);
  fs::permissions(bundle_ / "ostrel-desktop", fs::perms(0644));

  const auto text = output_of_child(
      [&] { shell::restart_or_roll_back(bundle_ / "ostrel-desktop", {"ostrel-desktop", "--autostart"}, "[test] "); });
  EXPECT_EQ(text, "arg ostrel-desktop\narg --autostart\nexit 0");
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
  EXPECT_EQ(read_file(bundle_ / "bridge" / "ostrel-bridge"), "old bridge");
}

}  // namespace
