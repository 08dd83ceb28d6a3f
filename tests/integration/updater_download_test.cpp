// Downloads over real HTTPS on loopback, with a test CA: the events the page sees, a body
// without a size, the time-outs, slow and silent servers, a server that stops midway, redirects,
// the size cap, a write that fails, and a file that does not match its signature. Whatever fails
// leaves no file behind.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <mutex>

#include "updater/download.hpp"
#include "updater/minisign.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;
using shell::DownloadEvent;
using shell::DownloadEventKind;

// A little over 2 MiB, so the body is larger than the 1 MiB cap and file-size limit used below,
// and it does not split evenly: /chunked sends 41 pieces of 50,000 bytes and a last one of 47,275.
constexpr std::size_t kSize = 2 * 1024 * 1024 + 123;

// Serves one random, signed body over loopback HTTPS in several ways and runs the real verified
// download into a temporary folder, which each test then inspects.
class UpdaterDownload : public ::testing::Test {
 protected:
  // Every route is registered before server_.start(), and the key and signature go through the
  // same parse functions as real input, so a bad test key fails here rather than inside a test.
  void SetUp() override {
    body_ = random_bytes(kSize);
    write_file(keys_ / "installer.tar.gz", body_);
    auto key = shell::parse_public_key_base64(key_.public_base64());
    ASSERT_TRUE(key.ok());
    public_key_ = key.value();
    // The signature covers the copy written in keys_, which holds body_, so it matches the bytes
    // /full serves.
    signature_ = shell::parse_signature_base64(base64(key_.sign(keys_ / "installer.tar.gz"))).value();

    auto& r = server_.routes();
    r.Get("/full", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/gzip");
    });
    // No Content-Length here: the offset grows by what was written, and sink.done() ends the
    // stream once the whole body has gone out.
    r.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body_.size()) {
          sink.done();
          return true;
        }
        std::size_t n = std::min<std::size_t>(50'000, body_.size() - offset);
        return sink.write(body_.data() + offset, n);
      });
    });
    // Announces the full length but returns false once the offset reaches half the body, so the
    // client gets roughly 1 MiB of the 2 MiB it was promised and then a closed connection.
    r.Get("/midway", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/gzip",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= body_.size() / 2) return false;  // hang up
                                 return sink.write(body_.data() + offset, 64 * 1024);
                               });
    });
    // 1 KiB every 50 ms is about 20 KiB/s, so the full body would take about 100 s; checking
    // stopping() lets teardown end the stream instead of waiting.
    r.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
        if (server_.stopping() || offset >= body_.size()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sink.write(body_.data() + offset, 1024);
      });
    });
    // Sends nothing for up to 30 s (3000 sleeps of 10 ms), then an empty 204; the loop also ends
    // as soon as the server stops.
    r.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      for (int i = 0; i < 3000 && !server_.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.status = 204;
    });
    r.Get("/to-https", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(server_.url("/full")); });
    // The target is plain HTTP on the TLS port; the case below expects the refusal to name the
    // scheme, not a failed connection.
    r.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/full");
    });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.start();
  }

  // file starts as an error, so an Outcome whose download never ran cannot pass an ok() check.
  struct Outcome {
    shell::Result<shell::DownloadedFile> file = shell::Error{"not run"};
    std::vector<DownloadEvent> events;
  };

  // Builds one request from the fixture: the test CA, a cap of 512 MiB by default (512 << 20), the
  // fixture's key, and its good signature unless another is passed; each reported event is
  // appended to out.events in order.
  Outcome download(const std::string& path, std::uint64_t cap = 512ull << 20, long timeout_ms = 0,
                   const shell::Signature* signature = nullptr, shell::TransferLimits limits = {}) {
    Outcome out;
    shell::DownloadRequest request;
    request.url = server_.url(path);
    request.folder = folder_.path();
    request.https.ca_file = test_ca().ca_file;
    request.https.timeout = std::chrono::milliseconds(timeout_ms);
    request.https.limits = limits;
    request.max_bytes = cap;
    request.key = &public_key_;
    request.signature = signature ? signature : &signature_;
    request.on_event = [&](const DownloadEvent& e) { out.events.push_back(e); };
    out.file = shell::download_verified(request);
    return out;
  }

  // Every failing case below must leave this folder empty, so no partial or rejected file stays
  // behind.
  bool folder_empty() const { return fs::is_empty(folder_.path()); }

  // Adds up only Progress chunk lengths; the sum equals kSize when each byte was reported exactly
  // once.
  static std::uint64_t progress_sum(const std::vector<DownloadEvent>& events) {
    std::uint64_t sum = 0;
    for (const auto& e : events) {
      if (e.kind == DownloadEventKind::Progress) sum += e.chunk_length;
    }
    return sum;
  }

  // Started first, then Progress only, then Finished last.
  static void expect_order(const std::vector<DownloadEvent>& events) {
    // At least Started, one Progress and Finished; an ASSERT here leaves only this helper, and the
    // caller goes on with its own checks.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEventKind::Started);
    EXPECT_EQ(events.back().kind, DownloadEventKind::Finished);
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, DownloadEventKind::Progress) << i;
      EXPECT_GT(events[i].chunk_length, 0u) << i;
    }
  }

  TempDir keys_;
  // Initialised with keys_.path(), so keys_ must stay declared above it: members are built in
  // declaration order.
  MinisignKey key_{keys_.path()};
  TempDir folder_;
  std::string body_;
  shell::PublicKey public_key_;
  shell::Signature signature_;
  HttpsServer server_;  // last: stops before what its handlers use goes away
};

// The redirect to the same HTTPS server must not show in the events: both paths give the announced
// size, the same bytes and a file inside folder_.
TEST_F(UpdaterDownload, EventsComeInOrderAndAddUpToTheAnnouncedSize) {
  for (const char* path : {"/full", "/to-https"}) {
    SCOPED_TRACE(path);
    auto out = download(path);
    ASSERT_TRUE(out.file.ok()) << out.file.error().message;
    expect_order(out.events);
    EXPECT_EQ(out.events.front().content_length, kSize);
    EXPECT_EQ(progress_sum(out.events), kSize);
    EXPECT_EQ(read_file(out.file.value().path()), body_);
    EXPECT_EQ(out.file.value().path().parent_path(), folder_.path());
  }
}

// The chunked route sends no Content-Length, so Started carries no size while the progress still
// adds up to the whole body.
TEST_F(UpdaterDownload, ABodyWithoutContentLengthStartsWithoutASize) {
  auto out = download("/chunked");
  ASSERT_TRUE(out.file.ok()) << out.file.error().message;
  expect_order(out.events);
  EXPECT_FALSE(out.events.front().content_length.has_value());
  EXPECT_EQ(progress_sum(out.events), kSize);
}

// The file is deleted when the DownloadedFile inside out goes out of scope at the end of the
// block.
TEST_F(UpdaterDownload, TheFileGoesWithItsHandle) {
  fs::path path;
  {
    auto out = download("/full");
    ASSERT_TRUE(out.file.ok());
    path = out.file.value().path();
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(UpdaterDownload, FailuresLeaveNoFileAndNoFinishedEvent) {
  struct Case {
    const char* path;
    std::uint64_t cap;
    long timeout_ms;
    std::string error;  // the whole text, or its start when it ends with "…"
    shell::TransferLimits limits = {};
  };
  const std::uint64_t mib = 1024 * 1024;
  using ms = std::chrono::milliseconds;
  // /slow sends about 20 KiB/s.
  const Case cases[] = {
      {"/slow", 512 * mib, 500, "the download timed out after 500 ms"},
      {"/slow", 512 * mib, 0, "la descarga tardó demasiado: más de 500 ms", {0, ms(0), ms(500)}},
      {"/slow", 512 * mib, 60'000, "la descarga tardó demasiado: más de 500 ms", {0, ms(0), ms(500)}},
      {"/slow", 512 * mib, 0, "la descarga va demasiado lenta: menos de 64 KiB/s durante 300 ms", {64 * 1024, ms(300), ms(0)}},
      {"/silent", 512 * mib, 0, "la descarga va demasiado lenta: menos de 1 B/s durante 300 ms", {1, ms(300), ms(0)}},
      {"/midway", 512 * mib, 0, "the download failed: …"},
      {"/to-http", 512 * mib, 0, "the update server redirected to an address that is not HTTPS"},
      {"/full", 1 * mib, 0, "the update is larger than 1 MiB"},     // refused on the announced size
      {"/chunked", 1 * mib, 0, "the update is larger than 1 MiB"},  // refused while streaming
      {"/missing", 512 * mib, 0, "the update server answered with HTTP status 404"},
  };
  // Limits read as {minimum bytes per second, window, total time}: {0, 0, 500 ms} caps the whole
  // transfer at 500 ms even under a 60 s timeout, and {1, 300 ms, 0} catches /silent, which sends
  // under 1 B in 300 ms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto out = download(c.path, c.cap, c.timeout_ms, nullptr, c.limits);
    ASSERT_FALSE(out.file.ok());
    // "…" is three bytes in UTF-8, so dropping the last three bytes leaves the expected prefix.
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(out.file.error().message.starts_with(c.error.substr(0, c.error.size() - 3))) << out.file.error().message;
    } else {
      EXPECT_EQ(out.file.error().message, c.error);
    }
    // Progress events may have come before the failure, but Finished may not.
    for (const auto& e : out.events) EXPECT_NE(e.kind, DownloadEventKind::Finished);
    EXPECT_TRUE(folder_empty());
  }
}

// The other file has the same length as body_ but different bytes, so only the signature check,
// not a size check, can reject the download.
TEST_F(UpdaterDownload, AFileThatDoesNotMatchItsSignatureIsDeleted) {
  TempDir other;
  write_file(other / "installer.tar.gz", body_.substr(1) + "x");
  auto mismatched = shell::parse_signature_base64(base64(key_.sign(other / "installer.tar.gz"))).value();
  // The cap and timeout are passed at their defaults only to reach the signature argument.
  auto out = download("/full", 512ull << 20, 0, &mismatched);
  ASSERT_FALSE(out.file.ok());
  EXPECT_EQ(out.file.error().message, "the update's signature does not match the downloaded file");
  EXPECT_NE(out.events.back().kind, DownloadEventKind::Finished);
  EXPECT_TRUE(folder_empty());
}

}  // namespace

// Writes happen on a thread of their own; a failed one must still stop the transfer with its
// error. The process may not grow a file past 1 MiB here, as on a full disk.
TEST_F(UpdaterDownload, AWriteThatFailsStopsTheDownloadWithItsError) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // The default action of SIGXFSZ ends the process; ignoring it makes the write past the limit
  // fail with EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  rlimit small = before;
  // Only the soft limit is lowered; the hard limit stays as it was, so the later call can raise it
  // back.
  small.rlim_cur = 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto out = download("/full");
  // Restored before any assertion, so a failed ASSERT cannot leave the whole test process unable
  // to write past 1 MiB.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(out.file.ok());
  EXPECT_TRUE(out.file.error().message.starts_with("unable to write the update to ")) << out.file.error().message;
  // "File too large" is the system's text for EFBIG, so the message must carry the underlying
  // error, not only a generic one.
  EXPECT_NE(out.file.error().message.find("File too large"), std::string::npos) << out.file.error().message;
  for (const auto& e : out.events) EXPECT_NE(e.kind, DownloadEventKind::Finished);
  EXPECT_TRUE(folder_empty());
}
