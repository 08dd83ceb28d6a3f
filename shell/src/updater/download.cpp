#include "updater/download.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "updater/hashing_writer.hpp"
#include "updater/texts.hpp"

namespace shell {
namespace {

namespace text = updater_text;
using Clock = std::chrono::steady_clock;

class Sink {
 public:
  Sink(const DownloadRequest& request, std::FILE* out, const std::filesystem::path& path)
      : request_(request), writer_(out, path), last_progress_(Clock::now()) {}

  Result<void> start(long status, std::optional<std::uint64_t> length) {
    if (status < 200 || status > 299) return make_error(text::status_error(status));
    if (length && *length > request_.max_bytes) return make_error(text::too_large(request_.max_bytes));
    send({DownloadEventKind::Started, length, 0});
    return {};
  }

  Result<void> data(std::span<const std::uint8_t> piece) {
    total_ += piece.size();
    if (total_ > request_.max_bytes) return make_error(text::too_large(request_.max_bytes));
    if (auto r = writer_.write(piece); !r) return r;
    pending_ += piece.size();
    auto now = Clock::now();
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
std::FILE* create_file(const std::filesystem::path& folder, std::filesystem::path& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    path = folder / (std::string("update-") + hex + ".part");
    if (std::FILE* f = std::fopen(path.string().c_str(), "wbx")) return f;
    if (errno != EEXIST) break;
  }
  return nullptr;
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
  std::FILE* out = create_file(request.folder, path);
  if (!out) return make_error(text::cannot_write(request.folder.string(), std::strerror(errno)));
  DownloadedFile file{path};

  std::optional<Sink> sink(std::in_place, request, out, file.path());
  HttpsReceiver receiver{
      [&](long status, std::optional<std::uint64_t> length) { return sink->start(status, length); },
      [&](std::span<const std::uint8_t> piece) { return sink->data(piece); }};
  auto status = https_get(request.url, request.https, receiver);
  auto digest = status ? sink->finish() : Result<Digest>(status.error());
  if (status) sink->flush_progress();
  sink.reset();  // the writing thread is done with the file
  bool closed = std::fclose(out) == 0;
  if (!digest) return digest.error();
  if (!closed) return make_error(text::cannot_write(file.path().string(), std::strerror(errno)));

  if (auto r = verify_signature(*request.key, *request.signature, digest.value()); !r) return r.error();
  if (request.on_event) request.on_event({DownloadEventKind::Finished, std::nullopt, 0});
  return file;
}

}  // namespace shell
