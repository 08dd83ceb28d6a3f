// The updater as the page drives it, against a real HTTPS server on loopback: check, download,
// install into a real bundle folder, release; and the ways a check or a download is refused.

#include <gtest/gtest.h>

#include <future>

#include "linux/install.hpp"
#include "updater/updates.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;

// The release's contents: the top folder, the program and the bridge, each file holding its
// version text so the test can read which release got installed.
const std::vector<Entry> kBundle = {
    {Entry::Dir, "ostrel-desktop/", "", 0755},
    {Entry::File, "ostrel-desktop/ostrel-desktop", "version 1.5.14", 0755},
    {Entry::File, "ostrel-desktop/bridge/ostrel-bridge", "bridge 1.5.14", 0755},
};

// The comment signed with the release, naming program, version and target; the hostile tests
// expect a signature whose comment names anything else to be refused at the check.
const std::string kRelease = "ostrel-desktop 1.5.14 linux-x86_64";

// Runs the updater against a loopback HTTPS server whose manifest the test can change between
// calls, with an installed bundle at version 1.5.13 inside apps_.
class UpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bundle_);
    write_file(bundle_ / "ostrel-desktop", "version 1.5.13");
    write_tar_gz(files_ / "update.tar.gz", kBundle);
    tarball_ = read_file(files_ / "update.tar.gz");
    // false is the legacy flag that release() in the hostile tests passes, so this is a
    // current-format signature over the served tarball with kRelease as its comment.
    signature_ = base64(key_.sign(files_ / "update.tar.gz", false, kRelease));

    auto& r = server_.routes();
    // Read under mutex_ because server threads answer while serve() may replace the pair; an empty
    // manifest sends no body, as the 204 and 500 cases need.
    r.Get("/desktop/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = status_;
      if (!manifest_.empty()) res.set_content(manifest_, "application/json");
    });
    r.Get("/files/update.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(tarball_, "application/gzip");
    });
    // Never ends by itself: one byte every 20 ms until the server stops or the client hangs up, so
    // a download from here is still running when the test releases its handle.
    r.Get("/files/slow.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/gzip", [this](std::size_t, httplib::DataSink& sink) {
        if (server_.stopping()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return sink.write("x", 1);
      });
    });
    // Redirects the manifest to plain HTTP on the TLS port; the check must refuse it for its
    // scheme.
    r.Get("/moved.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/desktop/latest.json");
    });
    server_.start();
    // By default the manifest offers the good tarball with signature_.
    serve(200, offer("/files/update.tar.gz"));
  }

  // An empty signature stands for the fixture's own; the URL points back at this server under the
  // linux-x86_64-tar platform key.
  std::string offer(const std::string& path, const std::string& signature = "") {
    shell::Json m{{"version", "1.5.14"},
                  {"pub_date", "2024-05-01T12:30:00Z"},
                  {"notes", "Mejoras"},
                  {"platforms",
                   {{"linux-x86_64-tar", {{"url", server_.url(path)}, {"signature", signature.empty() ? signature_ : signature}}}}}};
    return m.dump();
  }

  void serve(int status, std::string manifest) {
    std::lock_guard lock(mutex_);
    status_ = status;
    manifest_ = std::move(manifest);
  }

  // Clearing ca_file stops handing the test CA to the updater, so the loopback certificate cannot
  // be verified.
  shell::Updater make_updater(const std::string& endpoint_path = "/desktop/latest.json", bool trust_test_ca = true) {
    auto c = installed_updater(server_.url(endpoint_path), key_, downloads_.path(), bundle_);
    if (!trust_test_ca) c.settings.ca_file.clear();
    return shell::Updater(std::move(c));
  }

  TempDir keys_;
  MinisignKey key_{keys_.path()};
  TempDir files_;
  TempDir downloads_;
  TempDir apps_;
  // Declared after apps_, whose path it uses; members are built in declaration order.
  fs::path bundle_ = apps_ / "ostrel-desktop";
  std::string tarball_;
  std::string signature_;
  std::mutex mutex_;
  int status_ = 200;
  std::string manifest_;
  HttpsServer server_;  // last: stops before what its handlers use goes away
};

// Walks the whole lifecycle in the order the page drives it, checking at each step what an early
// or late call does.
TEST_F(UpdaterFlow, CheckDownloadInstallAndRelease) {
  auto updater = make_updater();
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found.value().has_value());
  const auto rid = found.value()->rid;
  EXPECT_EQ(found.value()->offer.version, "1.5.14");
  EXPECT_EQ(found.value()->offer.current_version, "1.5.13");
  EXPECT_EQ(found.value()->offer.date, "2024-05-01T12:30:00Z");
  EXPECT_EQ(found.value()->offer.body, "Mejoras");

  // Install before download is refused and leaves the installed program at 1.5.13.
  auto early = updater.install(rid);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().message, "the update has not been downloaded yet");
  EXPECT_EQ(read_file(bundle_ / "ostrel-desktop"), "version 1.5.13");

  std::vector<shell::DownloadEventKind> kinds;
  auto downloaded = updater.download(rid, std::chrono::seconds(30), [&](const shell::DownloadEvent& e) { kinds.push_back(e.kind); });
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().message;
  EXPECT_EQ(kinds.front(), shell::DownloadEventKind::Started);
  EXPECT_EQ(kinds.back(), shell::DownloadEventKind::Finished);
  // Exactly one file is left in the downloads folder: the verified archive waiting for install.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads_.path()), fs::directory_iterator()), 1);

  auto installed = updater.install(rid);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_file(bundle_ / "ostrel-desktop"), "version 1.5.14");
  EXPECT_EQ(read_file(bundle_ / "bridge/ostrel-bridge"), "bridge 1.5.14");

  // Releasing the handle removes the downloaded file, and the handle then answers as unknown.
  ASSERT_TRUE(updater.close(rid).ok());
  EXPECT_TRUE(fs::is_empty(downloads_.path()));
  EXPECT_EQ(updater.install(rid).error().message, "the update handle is unknown or was released");
}

// Two checks of the same offer give two handles; releasing one leaves the other able to download.
TEST_F(UpdaterFlow, EachCheckGivesItsOwnHandle) {
  auto updater = make_updater();
  auto a = updater.check();
  auto b = updater.check();
  ASSERT_TRUE(a.ok() && b.ok() && a.value() && b.value());
  EXPECT_NE(a.value()->rid, b.value()->rid);
  ASSERT_TRUE(updater.close(a.value()->rid).ok());
  EXPECT_TRUE(updater.download(b.value()->rid, std::chrono::seconds(30), nullptr).ok());
}

TEST_F(UpdaterFlow, ChecksThatFindNothingOrFail) {
  TempDir other_keys;
  MinisignKey other(other_keys.path());
  write_file(other_keys / "update.tar.gz", tarball_);
  const auto foreign = base64(other.sign(other_keys / "update.tar.gz", false, kRelease));

  struct Case {
    const char* name;
    int status;
    std::string manifest;
    std::string endpoint = "/desktop/latest.json";
    bool trust_test_ca = true;
    std::string error;  // empty: no update
  };
  // The "same version" manifest offers 1.5.13 with no platforms: the check succeeds with no offer
  // instead of failing on the empty platform list.
  const Case cases[] = {
      {"no content", 204, "", "/desktop/latest.json", true, ""},
      {"server error", 500, "", "/desktop/latest.json", true, "the update server answered with HTTP status 500"},
      {"same version", 200, R"({"version":"1.5.13","platforms":{}})", "/desktop/latest.json", true, ""},
      {"signed by another key", 200, offer("/files/update.tar.gz", foreign), "/desktop/latest.json", true,
       "the update was signed with another key than the updater's"},
      {"signature not Base64", 200, offer("/files/update.tar.gz", "%%%"), "/desktop/latest.json", true,
       "the update's signature cannot be read"},
      {"manifest moved to plain HTTP", 200, offer("/files/update.tar.gz"), "/moved.json", true,
       "the update server redirected to an address that is not HTTPS"},
  };
  // A fresh updater per case, built after serve(), so the case's manifest is in place before its
  // check.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.status, c.manifest);
    auto updater = make_updater(c.endpoint, c.trust_test_ca);
    auto found = updater.check();
    if (c.error.empty()) {
      ASSERT_TRUE(found.ok()) << found.error().message;
      EXPECT_FALSE(found.value().has_value());
    } else {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().message, c.error);
    }
  }
}

// With the test CA withheld, the handshake fails and the check reports it under its generic
// failure prefix.
TEST_F(UpdaterFlow, AServerWhoseCertificateIsNotTrustedIsRefused) {
  auto updater = make_updater("/desktop/latest.json", /*trust_test_ca=*/false);
  auto found = updater.check();
  ASSERT_FALSE(found.ok());
  EXPECT_TRUE(found.error().message.starts_with("the update check failed: ")) << found.error().message;
}

// The signature is genuine and its comment right, so the check passes; it covers tarball + "x", so
// only the comparison with the received bytes rejects it.
TEST_F(UpdaterFlow, ADownloadThatFailsItsSignatureCannotBeInstalled) {
  write_file(keys_ / "other.tar.gz", tarball_ + "x");
  serve(200, offer("/files/update.tar.gz", base64(key_.sign(keys_ / "other.tar.gz", false, kRelease))));
  auto updater = make_updater();
  auto found = updater.check();
  ASSERT_TRUE(found.ok() && found.value());
  auto downloaded = updater.download(found.value()->rid, std::chrono::seconds(30), nullptr);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error().message, "the update's signature does not match the downloaded file");
  // A failed download leaves the handle without a file, so install still refuses and the bundle
  // stays as it was.
  EXPECT_EQ(updater.install(found.value()->rid).error().message, "the update has not been downloaded yet");
  EXPECT_EQ(read_file(bundle_ / "ostrel-desktop"), "version 1.5.13");
  EXPECT_TRUE(fs::is_empty(downloads_.path()));
}

TEST_F(UpdaterFlow, ReleasingAHandleStopsItsDownloadAndRemovesTheFile) {
  serve(200, offer("/files/slow.tar.gz"));
  auto updater = make_updater();
  auto found = updater.check();
  ASSERT_TRUE(found.ok() && found.value());
  const auto rid = found.value()->rid;
  // Set at the first event, which shows the transfer is under way before the test releases the
  // handle.
  std::promise<void> started;
  auto running = std::async(std::launch::async, [&] {
    bool once = false;
    return updater.download(rid, std::chrono::seconds(60), [&](const shell::DownloadEvent&) {
      // once keeps set_value from a second call, which on a std::promise throws std::future_error.
      if (!once) started.set_value();
      once = true;
    });
  });
  // Waits up to 20 s for the first event; a timeout fails here instead of hanging in get() below.
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Released from the test thread while the download runs on the async thread.
  ASSERT_TRUE(updater.close(rid).ok());
  auto result = running.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "the download was stopped: the update was released");
  EXPECT_TRUE(fs::is_empty(downloads_.path()));
}

}  // namespace
