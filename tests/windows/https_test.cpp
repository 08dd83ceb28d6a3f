// WinHTTP against a loopback HTTPS server at localhost whose certificate comes from a test CA,
// and the portable signature checks on what it downloads: a minisign signature made on Linux
// accepted, a changed file and another key's signature refused, with nothing left behind. Slow
// and silent servers meet the slow-transfer limits, and a stop asked for from another thread
// ends a trickling transfer and one waiting on a silent server.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "updater/download.hpp"
#include "updater/https.hpp"
#include "updater/minisign.hpp"
#include "updater/texts.hpp"
#include "support/fetch.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using test_files::read_file;

const std::string kBase = "https://localhost:" + std::to_string(OSTREL_WIN_HTTPS_PORT) + "/";
const fs::path kDir = OSTREL_WIN_HTTPS_DIR;

using test_fetch::Fetched;

Fetched fetch(const std::string& url, const fs::path& ca) { return test_fetch::fetch(url, ca, std::chrono::seconds(20)); }

TEST(WindowsHttps, TrustsTheTestCaOnlyWhenGivenAndRefusesPlainHttp) {
  const Fetched trusted = fetch(kBase + "hello.txt", kDir / "ca.pem");
  ASSERT_TRUE(trusted.status.ok()) << trusted.status.error().message;
  EXPECT_EQ(trusted.status.value(), 200);
  EXPECT_EQ(trusted.body, "hola desde loopback\n");

  const Fetched missing = fetch(kBase + "no-such-file", kDir / "ca.pem");
  ASSERT_TRUE(missing.status.ok()) << missing.status.error().message;
  EXPECT_EQ(missing.status.value(), 404);

  // Certificate failures come back with Wine's own code; only the refusal is asserted.
  EXPECT_FALSE(fetch(kBase + "hello.txt", {}).status.ok());
  EXPECT_FALSE(fetch("http://localhost:" + std::to_string(OSTREL_WIN_HTTPS_PORT) + "/hello.txt", kDir / "ca.pem").status.ok());
}

struct Download {
  const char* what;
  const char* file;
  const char* signature;
  bool accepted;
};

TEST(WindowsHttps, DownloadsAreKeptOnlyWithAGoodSignatureOfTheTrustedKey) {
  auto key = shell::parse_public_key_file(read_file(kDir / "update.pub"));
  ASSERT_TRUE(key.ok()) << key.error().message;
  const Download cases[] = {
      {"signed by the trusted key", "setup.bin", "setup.bin.minisig", true},
      {"one byte more", "tampered.bin", "setup.bin.minisig", false},
      {"signed by another key", "setup.bin", "other.minisig", false},
  };
  for (const auto& c : cases) {
    auto signature = shell::parse_signature_file(read_file(kDir / c.signature));
    ASSERT_TRUE(signature.ok()) << c.what;
    const fs::path folder = fs::temp_directory_path() / ("download-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    shell::DownloadRequest request;
    request.url = kBase + c.file;
    request.folder = folder;
    request.https.ca_file = kDir / "ca.pem";
    request.https.timeout = std::chrono::seconds(30);
    request.max_bytes = 10 * 1024 * 1024;
    request.key = &key.value();
    request.signature = &signature.value();
    auto downloaded = shell::download_verified(request);
    EXPECT_EQ(downloaded.ok(), c.accepted) << c.what << ": " << (downloaded.ok() ? "" : downloaded.error().message);
    if (downloaded.ok()) {
      EXPECT_EQ(read_file(downloaded.value().path()), read_file(kDir / "www" / c.file)) << c.what;
    }
    if (!c.accepted) {
      EXPECT_TRUE(fs::is_empty(folder)) << c.what << ": a refused download left a file";
    }
    downloaded = shell::Error{"released"};
    fs::remove_all(folder);
  }
}

struct SlowCase {
  const char* what;
  const char* path;
  shell::TransferLimits limits;
  long long timeout_ms;
  std::string error;
};

// No time-out is left to end these but the one under test: before the watch, a read waited for
// a whole buffer, and a silent server held the transfer for good.
TEST(WindowsHttps, SlowAndSilentServersMeetTheLimits) {
  namespace text = shell::updater_text;
  using std::chrono::milliseconds;
  const shell::TransferLimits tight{1024, milliseconds(1000), std::chrono::minutes(10)};
  const SlowCase cases[] = {
      {"a trickle under the rate", "trickle", tight, 0, text::too_slow(1024, 1000)},
      {"a server that goes silent", "stall", tight, 0, text::too_slow(1024, 1000)},
      {"a trickle longer than our own limit", "trickle", {1, milliseconds(60'000), milliseconds(1500)}, 0,
       text::too_long(1500)},
      {"a trickle longer than the caller's time-out", "trickle", {}, 1500, text::timed_out("the download", 1500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::HttpsOptions options;
    options.ca_file = kDir / "ca.pem";
    options.limits = c.limits;
    options.timeout = milliseconds(c.timeout_ms);
    shell::HttpsReceiver receiver;
    auto status = shell::https_get(kBase + c.path, options, receiver);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, c.error);
  }
}

// "Salir" while an update comes in: the stop comes from another thread, while the transfer
// reads pieces of a trickle or waits on a server gone silent. Windows ends the wait at once
// when the stop closes the request; Wine's waiting call keeps its own reference to the
// request and returns only at the slow-transfer window, so here the window is short and the
// case shows that closing the request under the wait is safe and the end reads as stopped.
TEST(WindowsHttps, AStopFromAnotherThreadEndsTheTransfer) {
  using std::chrono::milliseconds;
  for (const std::string path : {"trickle", "stall"}) {
    SCOPED_TRACE(path);
    shell::StopSignal cancel;
    std::atomic<bool> started{false};
    shell::HttpsOptions options;
    options.ca_file = kDir / "ca.pem";
    options.cancel = &cancel;
    if (path == "stall") options.limits = {1024, milliseconds(2000), milliseconds(0)};
    shell::HttpsReceiver receiver;
    receiver.on_data = [&](std::span<const std::uint8_t>) -> shell::Result<void> {
      started = true;
      return {};
    };
    std::thread stopper([&] {
      while (!started) std::this_thread::sleep_for(milliseconds(20));
      // The stalling server sends its first bytes, then nothing: the transfer is waiting on it.
      std::this_thread::sleep_for(milliseconds(300));
      cancel.stop();
    });
    auto status = shell::https_get(kBase + path, options, receiver);
    started = true;
    stopper.join();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, shell::updater_text::kCancelled);
  }
}

}  // namespace
