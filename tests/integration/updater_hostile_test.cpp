// An update server in hostile hands, against the real updater: releases signed with the real
// minisign CLI, served over loopback HTTPS, installed into a real bundle folder. Each hostile
// release is refused at the step where it can first be seen, and leaves the installed bundle
// byte for byte as it was, with nothing written beside it; the genuine release still installs.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "linux/install.hpp"
#include "shell/json.hpp"
#include "updater/updates.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;
using Snapshot = std::map<std::string, std::string>;

// A bundle whose files carry the version in their text, so a snapshot shows which release is
// installed.
std::vector<Entry> bundle_of(const std::string& version) {
  return {{Entry::Dir, "ostrel-desktop/", "", 0755},
          {Entry::File, "ostrel-desktop/ostrel-desktop", "program " + version, 0755},
          {Entry::Dir, "ostrel-desktop/bridge/", "", 0755},
          {Entry::File, "ostrel-desktop/bridge/ostrel-bridge", "bridge " + version, 0755}};
}

// Takes the list by value and returns it with more appended, leaving the caller's list untouched.
std::vector<Entry> with(std::vector<Entry> entries, const std::vector<Entry>& more) {
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// The comment that a genuine release for this program and target is signed with.
std::string comment_for(const std::string& version) { return "ostrel-desktop " + version + " linux-x86_64"; }

// Plays a hostile server: each test publishes signed archives, offers one through the manifest,
// then checks what the real updater did to the bundle, to its neighbours and to the downloads
// folder.
class UpdaterHostile : public ::testing::Test {
 protected:
  struct Release {
    std::string tarball;
    std::string minisig;
  };

  // The snapshots are taken once, before any case runs, so every case is compared against the same
  // starting state.
  void SetUp() override {
    fs::create_directories(bundle_ / "bridge");
    write_file(bundle_ / "ostrel-desktop", "program 1.5.13");
    write_file(bundle_ / "bridge/ostrel-bridge", "bridge 1.5.13");
    fs::permissions(bundle_ / "ostrel-desktop", fs::perms(0755));
    // What a link out of the bundle would reach.
    fs::create_directories(apps_ / "etc");
    write_file(apps_ / "etc/passwd", "root:x:0:0\n");
    // Covers all of apps_, the bundle included, so a link, staging folder or file written beside
    // the bundle changes it.
    outside_ = snapshot(apps_.path());
    installed_ = snapshot(bundle_);

    auto& r = server_.routes();
    r.Get("/desktop/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(manifest_, "application/json");
    });
    // The pattern keeps names to lowercase letters, digits, dots and dashes; the body is copied
    // under the lock and served after it, and only requests for a published file count as
    // downloads.
    r.Get(R"(/files/([a-z0-9.-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      {
        std::lock_guard lock(mutex_);
        auto it = files_.find(req.matches[1].str());
        if (it == files_.end()) {
          res.status = 404;
          return;
        }
        body = it->second;
        ++downloads_;
      }
      res.set_content(body, "application/gzip");
    });
    // One byte every 50 ms.
    r.Get("/trickle/good", [this](const httplib::Request&, httplib::Response& res) {
      // Counted when the request arrives, before any byte is sent.
      count_download();
      res.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
        // One byte every 50 ms is 20 B/s, about 6 bytes in a 300 ms window, far under the 1 KiB/s
        // the close-watch limits demand.
        if (server_.stopping() || offset >= good_.tarball.size()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sink.write(good_.tarball.data() + offset, 1);
      });
    });
    // Announces a megabyte more than it sends, then hangs up.
    r.Get("/lying/good", [this](const httplib::Request&, httplib::Response& res) {
      // Sends the whole genuine tarball in one write, then returns false, leaving 1 MiB of the
      // announced length never sent.
      count_download();
      res.set_content_provider(good_.tarball.size() + (1 << 20), "application/gzip",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= good_.tarball.size()) return false;
                                 return sink.write(good_.tarball.data() + offset, good_.tarball.size() - offset);
                               });
    });
    server_.start();

    // good_ is the genuine 1.5.14 release and old_ a genuine 1.5.12 one; the trickle and lying
    // routes read good_ only once a test requests them, after this point.
    good_ = release("good", bundle_of("1.5.14"), comment_for("1.5.14"));
    old_ = release("old", bundle_of("1.5.12"), comment_for("1.5.12"));
  }

  // Packs, signs with the minisign CLI and publishes under /files/<name>.
  Release release(const std::string& name, const std::vector<Entry>& entries, const std::string& comment,
                  bool legacy = false) {
    // Publishing takes mutex_ because server threads read files_ while tests add releases.
    fs::path file = work_ / (name + ".tar.gz");
    write_tar_gz(file, entries);
    Release r{read_file(file), key_.sign(file, legacy, comment)};
    std::lock_guard lock(mutex_);
    files_[name] = r.tarball;
    return r;
  }

  void count_download() {
    std::lock_guard lock(mutex_);
    ++downloads_;
  }

  // Resets the download count, so each case counts only the fetches made after its own offer.
  void offer(const std::string& version, const std::string& path, const std::string& minisig) {
    shell::Json m{{"version", version},
                  {"pub_date", "2024-05-01T12:30:00Z"},
                  {"platforms", {{"linux-x86_64-tar", {{"url", server_.url(path)}, {"signature", base64(minisig)}}}}}};
    std::lock_guard lock(mutex_);
    manifest_ = m.dump();
    downloads_ = 0;
  }

  int downloads() {
    std::lock_guard lock(mutex_);
    return downloads_;
  }

  // `close_watch`: limits small enough to catch a trickling server within a second; the others
  // keep the real ones, so that a slow start under load cannot fail them.
  shell::Updater make_updater(bool close_watch = false) {
    // 1024 B/s over a 300 ms window, one minute in all; at 20 B/s the trickle route falls far
    // below it well inside a second.
    auto c = installed_updater(server_.url("/desktop/latest.json"), key_, downloads_folder_.path(), bundle_);
    if (close_watch) c.download_limits = shell::TransferLimits{1024, std::chrono::milliseconds(300), std::chrono::minutes(1)};
    return shell::Updater(std::move(c));
  }

  // work_ is declared before key_, which is built from its path.
  TempDir work_;
  MinisignKey key_{work_.path()};
  TempDir downloads_folder_;
  TempDir apps_;
  fs::path bundle_ = apps_ / "ostrel-desktop";
  Snapshot installed_;
  Snapshot outside_;
  Release good_;
  Release old_;
  std::mutex mutex_;
  std::string manifest_;
  std::map<std::string, std::string> files_;
  // Guarded by mutex_, like manifest_ and files_, since handlers update it on server threads.
  int downloads_ = 0;
  HttpsServer server_;  // last: stops before what its handlers use goes away
};

// The step that stopped a release; NotOffered means the check found nothing newer to offer.
enum class RefusedAt { Check, Download, Install, NotOffered };

TEST_F(UpdaterHostile, HostileReleasesAreRefusedAndChangeNothing) {
  // These three are signed with the real key but differ from good_ in signature format, or in the
  // program or target their comment names.
  const auto legacy = release("legacy", bundle_of("1.5.14"), comment_for("1.5.14"), /*legacy=*/true);
  const auto other_program = release("other-program", bundle_of("1.5.14"), "ostrel-other 1.5.14 linux-x86_64");
  const auto other_target = release("other-target", bundle_of("1.5.14"), "ostrel-desktop 1.5.14 windows-x86_64");
  // d/up points to the top folder's parent, and x reaches etc/passwd beside the bundle through
  // that link; the expected error names d/up, the first link in the archive.
  const auto link_through_link =
      release("link-through-link",
              with(bundle_of("1.5.14"), {{Entry::Dir, "ostrel-desktop/d/", "", 0755},
                                         {Entry::Symlink, "ostrel-desktop/d/up", ".."},
                                         {Entry::Symlink, "ostrel-desktop/x", "d/up/../etc/passwd"}}),
              comment_for("1.5.14"));
  // The top folder is itself a link to its parent, so the file after it would land in apps_ if the
  // link were followed.
  const auto top_link = release("top-link",
                                {{Entry::Symlink, "ostrel-desktop", ".."},
                                 {Entry::File, "ostrel-desktop/ostrel-desktop", "program 1.5.14", 0755}},
                                comment_for("1.5.14"));
  // The error text for an entry whose kind install refuses; each case appends the entry's name.
  const std::string not_installed = "the update archive holds an entry of a kind that is not installed: ";

  struct Case {
    const char* name;
    std::string version;  // as the manifest offers it
    std::string path;     // where the manifest says the file is
    std::string minisig;  // the signature the manifest gives
    RefusedAt refused;
    std::string error;  // the whole text, or its start when it ends with "…"
    bool close_watch = false;
  };
  // The old release offered as 1.5.14 fails at the check because its comment names 1.5.12; offered
  // as 1.5.12 it is not newer than the installed 1.5.13 and is not offered at all.
  const Case cases[] = {
      {"rollback: a genuine older release offered as newer", "1.5.14", "/files/old", old_.minisig, RefusedAt::Check,
       "la firma es de otra versión u otro programa: «ostrel-desktop 1.5.12 linux-x86_64»"},
      {"rollback: a genuine older release offered as itself", "1.5.12", "/files/old", old_.minisig,
       RefusedAt::NotOffered, ""},
      {"mix and match: the new signature on the old file", "1.5.14", "/files/old", good_.minisig, RefusedAt::Download,
       "the update's signature does not match the downloaded file"},
      {"a genuine release of another program", "1.5.14", "/files/other-program", other_program.minisig,
       RefusedAt::Check, "la firma es de otra versión u otro programa: «ostrel-other 1.5.14 linux-x86_64»"},
      {"a genuine release for another system", "1.5.14", "/files/other-target", other_target.minisig, RefusedAt::Check,
       "la firma es de otra versión u otro programa: «ostrel-desktop 1.5.14 windows-x86_64»"},
      {"a legacy signature made with the key", "1.5.14", "/files/legacy", legacy.minisig, RefusedAt::Check,
       "la firma de la actualización tiene el formato antiguo, que ya no se acepta"},
      {"a forged legacy signature: only our key id and a relabelled genuine signature", "1.5.14", "/files/good",
       with_algorithm(old_.minisig, "Ed"), RefusedAt::Check,
       "la firma de la actualización tiene el formato antiguo, que ya no se acepta"},
      {"a link out through another link of the archive", "1.5.14", "/files/link-through-link",
       link_through_link.minisig, RefusedAt::Install, not_installed + "ostrel-desktop/d/up"},
      {"a top folder that is a link to its parent", "1.5.14", "/files/top-link", top_link.minisig,
       RefusedAt::Install, not_installed + "ostrel-desktop"},
      {"a server that sends a byte at a time", "1.5.14", "/trickle/good", good_.minisig, RefusedAt::Download,
       "la descarga va demasiado lenta: menos de 1 KiB/s durante 300 ms", /*close_watch=*/true},
      {"a server that announces more than it sends", "1.5.14", "/lying/good", good_.minisig, RefusedAt::Download,
       "the download failed: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.version, c.path, c.minisig);
    auto updater = make_updater(c.close_watch);
    std::string error;
    std::string code;
    // where advances as each step succeeds, so after the chain it names the step that stopped the
    // release, or Install when install ran.
    RefusedAt where = RefusedAt::Check;
    auto found = updater.check();
    if (!found) {
      error = found.error().message;
      // Only a check failure yields an error code here; the code is compared for check refusals
      // alone.
      code = found.error().code;
    } else if (!found.value()) {
      where = RefusedAt::NotOffered;
    } else {
      const auto rid = found.value()->rid;
      where = RefusedAt::Download;
      auto downloaded = updater.download(rid, std::chrono::seconds(60), nullptr);
      if (!downloaded) {
        error = downloaded.error().message;
      } else {
        where = RefusedAt::Install;
        auto installed = updater.install(rid);
        // An unexpected success is recorded as "installed", which never equals an expected error.
        error = installed.ok() ? "installed" : installed.error().message;
      }
      // Each handle is released so its downloaded file is removed before the downloads folder is
      // checked.
      ASSERT_TRUE(updater.close(rid).ok());
    }

    EXPECT_EQ(where, c.refused);
    // What the check refused says so, for the page and for support; the check records its end.
    using Outcome = shell::UpdateCheckRecord::Outcome;
    // The check's own record: a refusal keeps the same reason the check returned, otherwise the
    // record says up to date or which version was offered.
    const auto last = updater.last_check();
    ASSERT_TRUE(last.has_value());
    if (c.refused == RefusedAt::Check) {
      EXPECT_EQ(code, shell::kUpdateRefused);
      EXPECT_EQ(last->outcome, Outcome::Refused);
      EXPECT_EQ(last->reason, error);
    } else {
      EXPECT_EQ(last->outcome, c.refused == RefusedAt::NotOffered ? Outcome::UpToDate : Outcome::Offered);
      EXPECT_EQ(last->version, c.refused == RefusedAt::NotOffered ? "" : c.version);
    }
    // "…" is three bytes in UTF-8, so the text before it is compared as a prefix.
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3))) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    // A signature that cannot be right never costs a download.
    if (c.refused == RefusedAt::Check || c.refused == RefusedAt::NotOffered) {
      EXPECT_EQ(downloads(), 0);
    }
    // Byte for byte as it was, however far the release got.
    EXPECT_EQ(snapshot(bundle_), installed_);
    // Beside the bundle too: no link, no staging folder, nothing reached through a link.
    EXPECT_EQ(snapshot(apps_.path()), outside_);
    // Nothing downloaded may remain after a refusal at any step.
    EXPECT_TRUE(fs::is_empty(downloads_folder_.path()));
  }
}

// Guards against a check that refuses everything: the genuine release installs with a single fetch
// of its archive.
TEST_F(UpdaterHostile, TheGenuineReleaseStillInstalls) {
  offer("1.5.14", "/files/good", good_.minisig);
  auto updater = make_updater();
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found.value().has_value());
  const auto rid = found.value()->rid;
  auto downloaded = updater.download(rid, std::chrono::seconds(60), nullptr);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().message;
  auto installed = updater.install(rid);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_file(bundle_ / "ostrel-desktop"), "program 1.5.14");
  EXPECT_EQ(read_file(bundle_ / "bridge/ostrel-bridge"), "bridge 1.5.14");
  EXPECT_EQ(downloads(), 1);
}

}  // namespace
