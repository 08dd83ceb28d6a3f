/*
 * Fetches an https URL with libcurl, streams the body to an HttpsReceiver and returns the final
 * HTTP status. A Transfer value, shared by the write and progress callbacks, carries the receiver,
 * a TransferWatch consulted on each progress update, and the error that stopped the transfer.
 * on_start gets the status and announced length once: before the first body bytes, or after the
 * transfer when the body is empty. An error a callback stored takes precedence over libcurl's own
 * result.
 */
#include "updater/https.hpp"

#include <curl/curl.h>

#include <memory>

#include "updater/texts.hpp"
#include "updater/transfer_watch.hpp"

namespace shell {
namespace {

namespace text = updater_text;

constexpr long kConnectTimeoutMs = 30'000;
constexpr long kMaxRedirects = 10;
// libcurl's default of 16 KiB means a call of ours per TLS record; an installer is large.
constexpr long kReceiveBuffer = 512 * 1024;

struct Transfer {
  explicit Transfer(const HttpsOptions& options) : watch(options) {}
  CURL* curl = nullptr;
  HttpsReceiver* receiver = nullptr;
  TransferWatch watch;
  bool started = false;
  std::optional<Error> error;  // the receiver's or the watch's, which stopped the transfer

  // Called once the headers are in. libcurl reports -1 when the length is unknown, and that
  // becomes no announced size.
  Result<void> start() {
    started = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    // A receiver without on_start accepts any status.
    return receiver->on_start ? receiver->on_start(status, announced) : Result<void>();
  }
};

// Returning anything but size times count, here CURL_WRITEFUNC_ERROR, aborts the transfer. The
// receiver's error is kept so it can be returned instead of libcurl's.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (!t->started) {
    if (auto r = t->start(); !r) {
      t->error = r.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (t->receiver->on_data) {
    auto r = t->receiver->on_data({reinterpret_cast<const std::uint8_t*>(data), n});
    if (!r) {
      t->error = r.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return n;
}

// Called with the bytes received so far. A non-zero return aborts the transfer, and the watch's
// error is kept in the Transfer.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  auto ended = t->watch.check(static_cast<std::uint64_t>(received));
  if (!ended) return 0;
  t->error = std::move(ended);
  return 1;
}

// A timeout is reported as the request's timeout when that is the limit in force, else as the
// overall time limit. Any other code uses libcurl's detail text when it wrote one.
Error curl_error(CURLcode code, const char* detail, const HttpsOptions& options) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      if (options.timeout.count() > 0 && options.time_limit() == options.timeout) {
        return make_error(text::timed_out(options.what, options.timeout.count()));
      }
      if (options.limits.max_time.count() > 0) return make_error(text::too_long(options.limits.max_time.count()));
      break;
    // Only https is allowed, for redirects too, so a redirect to another scheme ends here.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return make_error(text::kRedirectNotHttps);
    default:
      break;
  }
  return make_error(text::transfer_failed(options.what, detail && *detail ? detail : curl_easy_strerror(code)));
}

}  // namespace

Result<long> https_get(const std::string& url, const HttpsOptions& options, HttpsReceiver& receiver) {
  if (!url.starts_with("https://")) return make_error(text::kUrlNotHttps);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return make_error(text::transfer_failed(options.what, "libcurl could not start"));

  Transfer t(options);
  t.curl = curl.get();
  t.receiver = &receiver;
  // libcurl writes its detail message here; the buffer must hold CURL_ERROR_SIZE bytes and outlive
  // the perform call.
  char detail[CURL_ERROR_SIZE] = {};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress callbacks run only with NOPROGRESS off, and without them the watch would never be
  // consulted.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  if (auto limit = options.time_limit(); limit.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  }
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

  CURLcode code = curl_easy_perform(c);
  // A callback error comes first, since libcurl itself would only report the abort.
  if (t.error) return *t.error;
  if (code != CURLE_OK) {
    // The proxy (from https_proxy and the like) refused the tunnel until it gets credentials.
    long tunnel = 0;
    if (curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &tunnel) == CURLE_OK && tunnel == 407) {
      return make_error(text::kProxyAuthRequired);
    }
    return curl_error(code, detail, options);
  }
  // With an empty body the write callback never ran, so on_start is called here.
  if (!t.started) {
    if (auto r = t.start(); !r) return r.error();
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace shell
