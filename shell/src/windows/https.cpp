// HTTPS GET with WinHTTP, with the same rules as the libcurl transfer on Linux: HTTPS only,
// redirects only to HTTPS, the body handed over piece by piece, the same time and slow-transfer
// limits, the user's proxy, and a CA file that test builds may add to the trusted ones.

#include "updater/https.hpp"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "updater/texts.hpp"
#include "updater/transfer_watch.hpp"
#include "windows/proxy.hpp"
#include "windows/text.hpp"

namespace shell {
namespace {

namespace text = updater_text;
using os::widen;

constexpr DWORD kConnectTimeoutMs = 30'000;
constexpr DWORD kChunk = 64 * 1024;

class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// The request handle, closed once. WinHTTP lets another thread close a synchronous request to
// end a call that waits on the server, and then no call may use the handle. So a stop closes it
// only while such a call runs, and none starts after a stop; what is left is the instant
// between that check and the call's start, where the call fails on the closed handle.
class Request {
 public:
  Request(HINTERNET handle, StopSignal* stop) : handle_(handle), stop_(stop) {
    if (stop_) registration_ = stop_->on_stop([this] { on_stop(); });
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    registration_ = {};  // no stop runs on_stop from here on
    if (handle_) WinHttpCloseHandle(handle_);
  }
  explicit operator bool() const { return handle_ != nullptr; }
  // For calls that do not wait on the server; a stop cannot close the handle under them.
  HINTERNET get() const { return handle_; }

  // Runs a call that may wait on the server: fails as cancelled when a stop came first, and
  // ends at once when one comes during it.
  template <class Call>
  BOOL waiting(Call call) {
    HINTERNET handle = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (handle_ == nullptr || (stop_ && stop_->stopped())) {
        SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
        return FALSE;
      }
      handle = handle_;
      waiting_ = true;
    }
    const BOOL ok = call(handle);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    {
      std::lock_guard lock(mutex_);
      waiting_ = false;
    }
    SetLastError(code);
    return ok;
  }

 private:
  void on_stop() {
    std::lock_guard lock(mutex_);
    if (!waiting_ || handle_ == nullptr) return;
    WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

  std::mutex mutex_;
  HINTERNET handle_;
  StopSignal* stop_;
  bool waiting_ = false;
  StopSignal::Registration registration_;
};

// A time-out is not among these: a transfer's calls go through its watch first.
Error failed(const HttpsOptions& options, std::string_view step, DWORD code = GetLastError()) {
  return make_error(text::transfer_failed(options.what, os::error_text(step, code)));
}

// The certificates of a PEM file, in a store of their own.
Result<HCERTSTORE> load_ca_file(const std::filesystem::path& file, const HttpsOptions& options) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string pem = buffer.str();
  if (!in && pem.empty()) return make_error(text::transfer_failed(options.what, "the CA file cannot be read"));
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  std::size_t at = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  while ((at = pem.find(begin, at)) != std::string::npos) {
    const std::size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                             &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                               der.data(), &size, nullptr, nullptr)) {
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS, nullptr);
      }
    }
    at = stop + end.size();
  }
  return store;
}

// With a CA file, the handshake accepts an unknown root and the chain is checked here: it must
// end at one of the file's certificates and name the host.
Result<void> check_server(HINTERNET request, HCERTSTORE cas, const std::wstring& host, const HttpsOptions& options) {
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof(server);
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || server == nullptr) {
    return failed(options, "no server certificate");
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  const BOOL built = CertGetCertificateChain(nullptr, server, nullptr, cas, &para, 0, nullptr, &chain);
  CertFreeCertificateContext(server);
  if (!built || chain == nullptr || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    if (chain) CertFreeCertificateChain(chain);
    return make_error(text::transfer_failed(options.what, "the server's certificate chain cannot be built"));
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  bool trusted = false;
  for (PCCERT_CONTEXT ca = CertEnumCertificatesInStore(cas, nullptr); ca != nullptr;
       ca = CertEnumCertificatesInStore(cas, ca)) {
    if (CertCompareCertificate(X509_ASN_ENCODING, ca->pCertInfo, root->pCertInfo)) {
      trusted = true;
      CertFreeCertificateContext(ca);
      break;
    }
  }
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;  // the root is checked above
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  const BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
  CertFreeCertificateChain(chain);
  if (!trusted || !checked || status.dwError != 0) {
    return make_error(text::transfer_failed(options.what, "the server's certificate is not trusted"));
  }
  return {};
}

}  // namespace

Result<long> https_get(const std::string& url, const HttpsOptions& options, HttpsReceiver& receiver) {
  if (!url.starts_with("https://")) return make_error(text::kUrlNotHttps);
  const std::wstring wide_url = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return make_error(text::kUrlNotHttps);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  Internet session(os::open_session(widen(options.user_agent), wide_url, 0));
  if (!session) return failed(options, "WinHttpOpen");
  // The whole time is the watch's; a single wait on the server is at most the slow-transfer
  // window (nothing in a whole window is too slow), or the whole time when there is no window.
  const auto whole = std::max<long long>(options.timeout.count(), 0);
  long long wait = options.limits.min_bytes_per_second > 0 ? options.limits.window.count() : 0;
  if (wait <= 0 || (whole > 0 && whole < wait)) wait = whole;
  const int connect = static_cast<int>(wait > 0 ? std::min<long long>(wait, kConnectTimeoutMs) : kConnectTimeoutMs);
  WinHttpSetTimeouts(session.get(), connect, connect, static_cast<int>(wait), static_cast<int>(wait));
  // TLS 1.3 where the system has it; older ones refuse the flag.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
  }
  Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return failed(options, "WinHttpConnect");
  Request opened(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE),
                 options.cancel);
  if (!opened) return failed(options, "WinHttpOpenRequest");
  const HINTERNET request = opened.get();
  // A redirect to plain HTTP is never followed.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof(redirects));

  HCERTSTORE cas = nullptr;
  if (!options.ca_file.empty()) {
    auto loaded = load_ca_file(options.ca_file, options);
    if (!loaded) return loaded.error();
    cas = loaded.value();
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
  }
  struct StoreCloser {
    HCERTSTORE store;
    ~StoreCloser() {
      if (store) CertCloseStore(store, 0);
    }
  } closer{cas};

  // The stop flag and the limits are looked at after every call; no single call waits longer
  // than the window (the time-outs above), so a limit waits no longer either, and a stop ends
  // a call that waits by closing the request (`Request`).
  TransferWatch watch(options);
  std::uint64_t received = 0;
  auto after = [&](BOOL ok, std::string_view step) -> std::optional<Error> {
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (auto ended = watch.check(received)) return ended;
    if (ok) return std::nullopt;
    if (code == ERROR_WINHTTP_TIMEOUT) return watch.timed_out();
    if (code == ERROR_WINHTTP_REDIRECT_FAILED) return make_error(text::kRedirectNotHttps);
    return failed(options, step, code);
  };
  if (auto ended = watch.check(received)) return *ended;
  const BOOL answered = opened.waiting([](HINTERNET r) {
    return WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  }) && opened.waiting([](HINTERNET r) { return WinHttpReceiveResponse(r, nullptr); });
  if (auto error = after(answered, "the request")) return *error;

  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  // The proxy, not the server, answers this; no credentials are kept to give it.
  if (status == HTTP_STATUS_PROXY_AUTH_REQ) return make_error(text::kProxyAuthRequired);
  // Redirects stay on HTTPS (the policy above); a final address on plain HTTP still fails here.
  if (cas) {
    if (auto checked = check_server(request, cas, host, options); !checked) return checked.error();
  }
  std::optional<std::uint64_t> announced;
  wchar_t length_text[32] = {};
  size = sizeof(length_text);
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text, &size,
                          WINHTTP_NO_HEADER_INDEX)) {
    announced = std::wcstoull(length_text, nullptr, 10);
  }
  if (receiver.on_start) {
    if (auto r = receiver.on_start(static_cast<long>(status), announced); !r) return r.error();
  }
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    // What has arrived, read at once: a read of a whole buffer would wait until it is full.
    DWORD available = 0;
    const BOOL ok = opened.waiting([&](HINTERNET r) { return WinHttpQueryDataAvailable(r, &available); });
    if (auto error = after(ok, "reading the body")) return *error;
    if (available == 0) break;
    DWORD n = 0;
    const BOOL read = opened.waiting(
        [&](HINTERNET r) { return WinHttpReadData(r, buffer.data(), std::min(available, kChunk), &n); });
    if (auto error = after(read, "reading the body")) return *error;
    if (n == 0) break;
    received += n;
    if (receiver.on_data) {
      if (auto r = receiver.on_data({buffer.data(), n}); !r) return r.error();
    }
  }
  return static_cast<long>(status);
}

}  // namespace shell
