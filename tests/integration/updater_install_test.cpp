// Installing a new bundle from its tarball: a good one takes the old one's place; a hostile or
// incomplete one is refused and changes nothing; a failure or a crash at any step leaves the old
// or the new bundle whole at its place.

#include <gtest/gtest.h>
#include <unistd.h>

#include "linux/install.hpp"
#include "support/in_child.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;
using Snapshot = std::map<std::string, std::string>;
using shell::InstallStep;

// Nine entries, so the ninth `Entry` step in `kSteps` is the last one. No `icons/` folder entry is
// listed, yet `kNewSnapshot` expects an `icons` dir, so the install must create missing parent
// folders. The hard link names `128x128.png` as its target, not as content.
const std::vector<Entry> kNewBundle = {
    {Entry::Dir, "ostrel-desktop/", "", 0755},
    {Entry::File, "ostrel-desktop/ostrel-desktop", "new program", 0755},
    {Entry::Dir, "ostrel-desktop/bridge/", "", 0755},
    {Entry::File, "ostrel-desktop/bridge/ostrel-bridge", "new bridge", 0755},
    {Entry::File, "ostrel-desktop/icons/128x128.png", "new icon"},
    {Entry::File, "ostrel-desktop/icons/32x32.png", "small icon"},
    {Entry::Dir, "ostrel-desktop/bridge/data/", "", 0755},
    {Entry::Hardlink, "ostrel-desktop/icons/copy.png", "ostrel-desktop/icons/128x128.png"},
    {Entry::File, "ostrel-desktop/io.ostrel.bridge.desktop", "[Desktop Entry]\n"},
};

// Keys are paths relative to the bundle and values are "dir" or "file:" plus the contents; the top
// folder itself has no key. The hard link `icons/copy.png` is expected as a plain file with its
// target's contents.
const Snapshot kNewSnapshot = {
    {"bridge", "dir"},
    {"bridge/data", "dir"},
    {"bridge/ostrel-bridge", "file:new bridge"},
    {"icons", "dir"},
    {"icons/128x128.png", "file:new icon"},
    {"icons/32x32.png", "file:small icon"},
    {"icons/copy.png", "file:new icon"},
    {"io.ostrel.bridge.desktop", "file:[Desktop Entry]\n"},
    {"ostrel-desktop", "file:new program"},
};

// Takes `entries` by value, so `kNewBundle` is never changed. Appending hostile entries after a
// complete bundle checks that refusal still comes late in the archive; passing the hostile part
// first (as "top folder is a hard link" does) puts it before everything else.
std::vector<Entry> with(std::vector<Entry> entries, const std::vector<Entry>& more) {
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// Keeps every other entry, so the archive is whole except for the program and only the program
// check can refuse it.
std::vector<Entry> without_program() {
  std::vector<Entry> entries;
  for (const auto& e : kNewBundle) {
    if (e.name != "ostrel-desktop/ostrel-desktop") entries.push_back(e);
  }
  return entries;
}

// Each test gets its own temporary root, so nothing carries over between tests.
class UpdaterInstall : public ::testing::Test {
 protected:
  // Builds the old bundle: three files in two subfolders, with the program executable. The loop
  // tests call this again after removing the bundle to start each case afresh. `old_` is the state
  // a refused or failed install must leave behind.
  void SetUp() override {
    fs::create_directories(bundle_ / "bridge");
    fs::create_directories(bundle_ / "icons");
    write_file(bundle_ / "ostrel-desktop", "old program");
    write_file(bundle_ / "bridge" / "ostrel-bridge", "old bridge");
    write_file(bundle_ / "icons" / "32x32.png", "old icon");
    fs::permissions(bundle_ / "ostrel-desktop", fs::perms(0755));
    old_ = snapshot(bundle_);
  }

  // Rewrites `archive_` on every call, so each case in a loop installs its own entries.
  shell::Result<void> install(const std::vector<Entry>& entries, const shell::InstallHooks& hooks = {}) {
    write_tar_gz(archive_, entries);
    return shell::install_bundle(archive_, {bundle_, "ostrel-desktop"}, hooks);
  }

  // Only the bundle is beside it: no staging folder is left.
  std::vector<std::string> beside() const { return names_in(bundle_.parent_path()); }

  TempDir root_;
  // The bundle sits alone in `apps`, so `beside()` must list exactly one name whenever no staging
  // folder is left over.
  fs::path bundle_ = root_ / "apps/ostrel-desktop";
  // The archive lives outside `apps`, so it never shows up in `beside()`.
  fs::path archive_ = root_ / "update.tar.gz";
  Snapshot old_;
};

TEST_F(UpdaterInstall, AGoodBundleTakesTheOldOnesPlace) {
  auto r = install(kNewBundle);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(snapshot(bundle_), kNewSnapshot);
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
  // Accepts mode 0755 exactly, or any mode with the owner's execute bit, as long as the program
  // can still be run.
  EXPECT_TRUE(fs::status(bundle_ / "ostrel-desktop").permissions() == fs::perms(0755) ||
              (fs::status(bundle_ / "ostrel-desktop").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

// `without_exchange` forces the path that swaps the folders with two renames instead of one
// exchange; the end state must be identical.
TEST_F(UpdaterInstall, WithoutAnExchangeTwoRenamesDoTheSame) {
  shell::InstallHooks hooks;
  hooks.without_exchange = true;
  auto r = install(kNewBundle, hooks);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(snapshot(bundle_), kNewSnapshot);
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
}

// Uses the system `tar` with a "./ostrel-desktop" member, so entry names carry a leading "./" that
// the install must accept. The fixture's archive writer is not used here.
TEST_F(UpdaterInstall, ATarballMadeByGnuTarInstalls) {
  fs::path stage = root_ / "stage/ostrel-desktop";
  fs::create_directories(stage / "bridge");
  write_file(stage / "ostrel-desktop", "tar program");
  write_file(stage / "bridge/ostrel-bridge", "tar bridge");
  fs::permissions(stage / "ostrel-desktop", fs::perms(0755));
  ASSERT_EQ(run("tar -C " + (root_ / "stage").string() + " -czf " + archive_.string() + " ./ostrel-desktop"), 0);
  auto r = shell::install_bundle(archive_, {bundle_, "ostrel-desktop"});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(read_file(bundle_ / "ostrel-desktop"), "tar program");
  EXPECT_EQ(read_file(bundle_ / "bridge/ostrel-bridge"), "tar bridge");
}

TEST_F(UpdaterInstall, HostileOrIncompleteArchivesAreRefusedAndChangeNothing) {
  // The absolute target lies inside `root_`, so a write through it would be caught by the check on
  // `abs-evil` below.
  const std::string abs = (root_ / "abs-evil").string();
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error;
  };
  // Symbolic links are refused by kind whatever their target, while hard links are refused only
  // when their target leaves the folder. In "symlink out through another link", the error names
  // `d/up`, the first bad entry in archive order, not `x`. A program with mode 0644 gets the same
  // message as a missing one.
  const Case cases[] = {
      {"dot-dot first", with(kNewBundle, {{Entry::File, "../evil", "x"}}),
       "the update archive holds an entry outside its folder: ../evil"},
      {"dot-dot inside", with(kNewBundle, {{Entry::File, "ostrel-desktop/../../evil", "x"}}),
       "the update archive holds an entry outside its folder: ostrel-desktop/../../evil"},
      {"absolute path", with(kNewBundle, {{Entry::File, abs, "x"}}),
       "the update archive holds an entry outside its folder: " + abs},
      {"another top folder", with(kNewBundle, {{Entry::File, "other/x", "x"}}),
       "the update archive holds an entry outside its folder: other/x"},
      // The bundle holds no symbolic link, so none is installed, wherever it leads.
      {"symlink up and out", with(kNewBundle, {{Entry::Symlink, "ostrel-desktop/l", "../../evil"}}),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop/l"},
      {"symlink to the staging folder", with(kNewBundle, {{Entry::Symlink, "ostrel-desktop/up", ".."}}),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop/up"},
      {"symlink absolute", with(kNewBundle, {{Entry::Symlink, "ostrel-desktop/bridge/etc", "/etc"}}),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop/bridge/etc"},
      {"symlink inside", with(kNewBundle, {{Entry::Symlink, "ostrel-desktop/icons/default.png", "128x128.png"}}),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop/icons/default.png"},
      {"symlink out through another link",
       with(kNewBundle, {{Entry::Dir, "ostrel-desktop/d/", "", 0755},
                         {Entry::Symlink, "ostrel-desktop/d/up", ".."},
                         {Entry::Symlink, "ostrel-desktop/x", "d/up/../evil"}}),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop/d/up"},
      {"top folder is a link to its parent",
       {{Entry::Symlink, "ostrel-desktop", ".."}, {Entry::File, "ostrel-desktop/ostrel-desktop", "x", 0755}},
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop"},
      {"top folder is a hard link", with({{Entry::Hardlink, "ostrel-desktop", "ostrel-desktop/ostrel-desktop"}}, kNewBundle),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop"},
      {"hardlink up and out", with(kNewBundle, {{Entry::Hardlink, "ostrel-desktop/h", "../evil"}}),
       "the update archive holds a link that leads outside its folder: ostrel-desktop/h"},
      {"hardlink absolute", with(kNewBundle, {{Entry::Hardlink, "ostrel-desktop/passwd", "/etc/passwd"}}),
       "the update archive holds a link that leads outside its folder: ostrel-desktop/passwd"},
      {"fifo", with(kNewBundle, {{Entry::Fifo, "ostrel-desktop/pipe", ""}}),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop/pipe"},
      {"top folder is a file", {{Entry::File, "ostrel-desktop", "x", 0755}},
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop"},
      {"no program", without_program(), "the update archive does not hold the program ostrel-desktop/ostrel-desktop"},
      {"program not executable", with(without_program(), {{Entry::File, "ostrel-desktop/ostrel-desktop", "x", 0644}}),
       "the update archive does not hold the program ostrel-desktop/ostrel-desktop"},
      {"program is a link", with(without_program(), {{Entry::Symlink, "ostrel-desktop/ostrel-desktop", "bridge/ostrel-bridge"}}),
       "the update archive holds an entry of a kind that is not installed: ostrel-desktop/ostrel-desktop"},
  };
  // The bundle is not rebuilt between cases; each case must leave it as `old_`, so one case that
  // changed it would also fail the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = install(c.entries);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(snapshot(bundle_), old_);
    EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
    EXPECT_FALSE(fs::exists(root_ / "evil"));
    EXPECT_FALSE(fs::exists(root_ / "abs-evil"));
  }
}

// Refusal must come at the link itself; otherwise `l/x` would land inside `bridge`.
TEST_F(UpdaterInstall, WritingThroughALinkIsRefused) {
  auto r = install(with(kNewBundle, {{Entry::Symlink, "ostrel-desktop/l", "bridge"},
                                     {Entry::File, "ostrel-desktop/l/x", "through"}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "the update archive holds an entry of a kind that is not installed: ostrel-desktop/l");
  EXPECT_EQ(snapshot(bundle_), old_);
}

// Only the prefix is compared, since the rest of the message comes from the reader's own error.
TEST_F(UpdaterInstall, AnArchiveThatIsNotATarballIsRefused) {
  write_file(archive_, random_bytes(4096));
  auto r = shell::install_bundle(archive_, {bundle_, "ostrel-desktop"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("the update archive cannot be read: ")) << r.error().message;
  EXPECT_EQ(snapshot(bundle_), old_);
}

struct StepCase {
  const char* name;
  InstallStep step;
  int occurrence;  // the how-many-th time the step comes (Entry comes once per entry)
  // True only when the new bundle should already be in place at that step and the install should
  // report success.
  bool new_in_place;
};

// Up to and including `Swap`, the hook fires before the step runs, so the old bundle must remain.
// At `Cleanup`, the swap is done. "last entry" relies on `kNewBundle` having nine entries.
const StepCase kSteps[] = {
    {"prepare", InstallStep::Prepare, 1, false}, {"unpack", InstallStep::Unpack, 1, false},
    {"first entry", InstallStep::Entry, 1, false}, {"fourth entry", InstallStep::Entry, 4, false},
    {"last entry", InstallStep::Entry, 9, false},  {"check", InstallStep::Check, 1, false},
    {"sync", InstallStep::Sync, 1, false},          {"swap", InstallStep::Swap, 1, false},
    {"cleanup", InstallStep::Cleanup, 1, true},
};

// Calls `act` when the step comes for the occurrence-th time.
shell::InstallHooks at(const StepCase& c, std::function<shell::Result<void>()> act) {
  // The count is shared through a pointer, so every copy of the lambda made by `std::function`
  // sees the same tally.
  auto seen = std::make_shared<int>(0);
  shell::InstallHooks hooks;
  hooks.before_step = [c, act, seen](InstallStep s) -> shell::Result<void> {
    // `&&` stops `seen` from counting other steps. For "fourth entry", the first three `Entry`
    // calls return success and the fourth returns `act()`.
    if (s == c.step && ++*seen == c.occurrence) return act();
    return {};
  };
  return hooks;
}

TEST_F(UpdaterInstall, AFailureAtAnyStepLeavesAWholeBundle) {
  for (const auto& c : kSteps) {
    SCOPED_TRACE(c.name);
    // `SetUp` alone would write into a bundle that may now hold new files, so the folder is
    // removed first.
    fs::remove_all(bundle_);
    SetUp();  // the old bundle again
    auto r = install(kNewBundle, at(c, [] { return shell::Result<void>(shell::Error{"injected"}); }));
    // At `Cleanup`, an injected failure still gives success, because the new bundle is already in
    // place.
    EXPECT_EQ(r.ok(), c.new_in_place) << (r.ok() ? "" : r.error().message);
    EXPECT_EQ(snapshot(bundle_), c.new_in_place ? kNewSnapshot : old_);
    // After a `Cleanup` failure a staging folder may remain, so `beside()` is checked only when
    // the old bundle is expected.
    if (!c.new_in_place) {
      EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
    }
  }
}

TEST_F(UpdaterInstall, ACrashAtAnyStepLeavesAWholeBundleAndTheNextInstallTidiesUp) {
  for (const auto& c : kSteps) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bundle_);
    SetUp();
    write_tar_gz(archive_, kNewBundle);
    // `_exit` skips destructors and exit handlers, so no cleanup in the install runs, as in a real
    // crash. Status 0 shows the crash came, while the lambda's 3 shows the step was never reached.
    auto hooks = at(c, []() -> shell::Result<void> { ::_exit(0); });
    const auto run = testing_support::run_in_child([&] {
      (void)shell::install_bundle(archive_, {bundle_, "ostrel-desktop"}, hooks);
      return 3;  // the crash did not come
    });
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(snapshot(bundle_), c.new_in_place ? kNewSnapshot : old_);

    // A fresh install over whatever the crash left must succeed and remove any leftover staging
    // folder.
    auto again = shell::install_bundle(archive_, {bundle_, "ostrel-desktop"});
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(snapshot(bundle_), kNewSnapshot);
    EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
  }
}

// Runs the install as an ordinary user (root gets past every permission check).
std::string install_as_nobody(const fs::path& archive, const fs::path& bundle) {
  // The child's result goes to standard output, which `run_in_child` returns as `output`. This
  // gives the parent either the error message or "installed".
  return testing_support::run_in_child([&] {
    auto r = shell::install_bundle(archive, {bundle, "ostrel-desktop"});
    const std::string text = r.ok() ? "installed" : r.error().message;
    (void)!::write(1, text.data(), text.size());
    return 0;
  }, testing_support::RunAs::nobody).output;
}

TEST_F(UpdaterInstall, AFolderTheUserCannotWriteGivesAClearErrorAndChangesNothing) {
  // Only root can switch to another user, and root itself would pass every permission check.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  write_tar_gz(archive_, kNewBundle);
  // Lets the other user reach `apps` and read the archive while `apps` stays owned by root.
  fs::permissions(root_.path(), fs::perms(0755));
  fs::permissions(archive_, fs::perms(0644));
  const fs::path apps = bundle_.parent_path();

  // The folder that holds the bundle belongs to someone else.
  EXPECT_EQ(install_as_nobody(archive_, bundle_),
            "the folder " + apps.string() + " cannot be written (Permission denied); the update was not installed");
  EXPECT_EQ(snapshot(bundle_), old_);

  // The user owns the folder around it, but not the bundle.
  ASSERT_EQ(::chown(apps.c_str(), 65534, 65534), 0);
  EXPECT_EQ(install_as_nobody(archive_, bundle_),
            "the folder " + bundle_.string() + " cannot be written (Permission denied); the update was not installed");
  EXPECT_EQ(snapshot(bundle_), old_);
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
}

// Folders the archive made without any permission for their owner still go with the staging
// folder (root could remove them anyway, so the install runs as an ordinary user).
TEST_F(UpdaterInstall, AFailedInstallRemovesFoldersItCannotEnter) {
  // Two folders with no permissions at all are unpacked before the fifo makes the install fail.
  // The staging folder must still be removed even though its owner cannot enter those folders.
  write_tar_gz(archive_, {{Entry::Dir, "ostrel-desktop/", "", 0755},
                          {Entry::Dir, "ostrel-desktop/locked/", "", 0},
                          {Entry::Dir, "ostrel-desktop/locked/inner/", "", 0},
                          {Entry::Fifo, "ostrel-desktop/pipe", ""}});
  std::string text;
  // As root, the bundle's parent is handed to the other user and the install runs as that user.
  // Otherwise the install runs directly as the current non-root user.
  if (::geteuid() == 0) {
    fs::permissions(root_.path(), fs::perms(0755));
    fs::permissions(archive_, fs::perms(0644));
    ASSERT_EQ(run("chown -R 65534:65534 " + bundle_.parent_path().string()), 0);
    text = install_as_nobody(archive_, bundle_);
  } else {
    auto r = shell::install_bundle(archive_, {bundle_, "ostrel-desktop"});
    text = r.ok() ? "installed" : r.error().message;
  }
  // Both paths must produce the same refusal and leave no staging folder.
  EXPECT_EQ(text, "the update archive holds an entry of a kind that is not installed: ostrel-desktop/pipe");
  EXPECT_EQ(snapshot(bundle_), old_);
  EXPECT_EQ(beside(), std::vector<std::string>{"ostrel-desktop"});
}

}  // namespace
