/*
 * Streams the body through a Sink, which checks status and size, batches progress and feeds a
 * HashingWriter that writes and hashes on its own thread. The file gets a random name and is owned
 * by a DownloadedFile from creation, so every early return removes it. The digest is checked
 * against the minisign signature only after the transfer, the writer's finish and the close have
 * all succeeded.
 */
#include "updater/download.hpp"

#include <sodium.h>

#include "updater/hashing_writer.hpp"
#include "updater/new_file.hpp"
#include "updater/texts.hpp"

namespace shell {
namespace {

namespace text = updater_text;
using Clock = std::chrono::steady_clock;

class Sink {
 public:
  Sink(const DownloadRequest& request, NewFile& out) : request_(request), writer_(out), last_progress_(Clock::now()) {}

  Result<void> start(long status, std::optional<std::uint64_t> length) {
    // Any non-2xx final status stops the transfer before a byte is written; an announced length
    // above max_bytes fails at once too.
    if (status < 200 || status > 299) return make_error(text::status_error(status));
    if (length && *length > request_.max_bytes) return make_error(text::too_large(request_.max_bytes));
    send({DownloadEventKind::Started, length, 0});
    return {};
  }

  Result<void> data(std::span<const std::uint8_t> piece) {
    // The total is checked before writing, so a piece that crosses max_bytes is never written:
    // with max_bytes 1000 and 600 received, a 500-byte piece fails.
    total_ += piece.size();
    if (total_ > request_.max_bytes) return make_error(text::too_large(request_.max_bytes));
    if (auto r = writer_.write(piece); !r) return r;
    pending_ += piece.size();
    auto now = Clock::now();
    // With the 256 KiB default and 16 KiB pieces, the sixteenth piece sends one Progress of
    // 262144, unless 100 ms pass first.
    if (pending_ >= request_.progress_bytes || now - last_progress_ >= request_.progress_interval) {
      flush_progress();
      last_progress_ = now;
    }
    return {};
  }

  void flush_progress() {
    if (pending_ == 0) return;
    send({DownloadEventKind::Progress, std::nullopt, pending_});
    pending_ = 0;
  }

  void send(const DownloadEvent& event) {
    if (request_.on_event) request_.on_event(event);
  }

  // Waits for the last writes; the file's hash, or the first write's error.
  Result<Digest> finish() { return writer_.finish(); }

 private:
  const DownloadRequest& request_;
  HashingWriter writer_;
  std::uint64_t total_ = 0;
  std::uint64_t pending_ = 0;
  Clock::time_point last_progress_;
};

// A new file with a random name; never one that is already there.
Result<NewFile> create_file(const std::filesystem::path& folder, std::filesystem::path& path) {
  // Sixteen hex digits from eight random bytes; only a name clash retries, eight tries at most,
  // and any other error returns at once.
  for (int attempt = 0;; ++attempt) {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    path = folder / (std::string("update-") + hex + ".part");
    auto created = NewFile::create(path);
    if (created || created.error().code != NewFile::kExists || attempt == 7) return created;
  }
}

}  // namespace

DownloadedFile& DownloadedFile::operator=(DownloadedFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void DownloadedFile::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  path_.clear();
}

Result<DownloadedFile> download_verified(const DownloadRequest& request) {
  std::error_code ec;
  std::filesystem::create_directories(request.folder, ec);
  if (sodium_init() < 0) return make_error(text::cannot_write(request.folder.string(), "no random source"));
  std::filesystem::path path;
  auto out = create_file(request.folder, path);
  if (!out) return out.error();
  // From here on every return that drops `file` removes the partial download.
  DownloadedFile file{path};

  std::optional<Sink> sink(std::in_place, request, out.value());
  HttpsReceiver receiver{
      [&](long status, std::optional<std::uint64_t> length) { return sink->start(status, length); },
      [&](std::span<const std::uint8_t> piece) { return sink->data(piece); }};
  auto status = https_get(request.url, request.https, receiver);
  // finish waits for the writer thread to write and hash what it still holds; after a failed
  // transfer the transfer's error stands in for the digest.
  auto digest = status ? sink->finish() : Result<Digest>(status.error());
  if (status) sink->flush_progress();
  // Destroying the Sink joins the HashingWriter's thread, dropping queued blocks when finish was
  // not called, so the close below never overlaps a write.
  sink.reset();  // the writing thread is done with the file
  auto closed = out.value().close();
  if (!digest) return digest.error();
  if (!closed) return closed.error();

  // key and signature must be set; the signature is checked against the digest, not the file's
  // bytes.
  if (auto r = verify_signature(*request.key, *request.signature, digest.value()); !r) return r.error();
  if (request.on_event) request.on_event({DownloadEventKind::Finished, std::nullopt, 0});
  return file;
}

}  // namespace shell
