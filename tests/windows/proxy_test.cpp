// The loopback HTTPS server reached through a proxy set in the user's Internet settings, the
// way a shop's computer has it, with the loopback CONNECT proxy of scripts/test-windows.sh
// (tests/support/connect_proxy.py), which notes every tunnel it opens.
//
// Under Wine this is the path of Windows before 8.1: Wine reports Windows 7, and its
// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY ignores the user's settings, so the path Windows 8.1 and
// later take cannot be shown here.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fetch.hpp"
#include "support/files.hpp"
#include "updater/https.hpp"
#include "updater/texts.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kBase = "https://localhost:" + std::to_string(OSTREL_WIN_HTTPS_PORT) + "/";
const fs::path kDir = OSTREL_WIN_HTTPS_DIR;
const wchar_t kSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

struct Value {
  const wchar_t* key;
  const wchar_t* name;
};
constexpr Value kValues[] = {{kConnections, L"DefaultConnectionSettings"},
                             {kSettings, L"ProxyEnable"},
                             {kSettings, L"ProxyServer"},
                             {kSettings, L"ProxyOverride"}};

struct Saved {
  DWORD type = 0;
  std::vector<BYTE> data;
};

std::optional<Saved> read_value(const Value& v) {
  Saved s;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, v.key, v.name, RRF_RT_ANY, &s.type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  s.data.resize(size);
  if (RegGetValueW(HKEY_CURRENT_USER, v.key, v.name, RRF_RT_ANY, &s.type, s.data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  s.data.resize(size);
  return s;
}

void write_value(const Value& v, DWORD type, const void* data, DWORD size) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, v.key, v.name, type, data, size), ERROR_SUCCESS);
}

void write_text(const Value& v, const std::wstring& text) {
  write_value(v, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The user's proxy as the Internet settings dialog stores it: the connection settings record
// (what WinHttpGetIEProxyConfigForCurrentUser reads) and the older values beside it.
class UserProxy {
 public:
  UserProxy(const std::wstring& proxy, const std::wstring& bypass) {
    for (const auto& v : kValues) saved_.push_back(read_value(v));
    std::vector<BYTE> record;
    auto put_dword = [&](std::uint32_t n) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<BYTE>(n >> (8 * i)));
    };
    auto put_text = [&](const std::wstring& text) {
      put_dword(static_cast<std::uint32_t>(text.size()));
      for (wchar_t c : text) record.push_back(static_cast<BYTE>(c));  // ASCII, as the record holds it
    };
    put_dword(0x46);  // the record's format
    put_dword(1);     // a change counter
    put_dword(0x1 | 0x2);  // direct, and through the named proxy
    put_text(proxy);
    put_text(bypass);
    put_text(L"");  // no PAC script
    record.resize(record.size() + 32, 0);
    write_value(kValues[0], REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
    const DWORD enabled = 1;
    write_value(kValues[1], REG_DWORD, &enabled, sizeof(enabled));
    write_text(kValues[2], proxy);
    write_text(kValues[3], bypass);
  }
  UserProxy(const UserProxy&) = delete;
  UserProxy& operator=(const UserProxy&) = delete;
  ~UserProxy() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      const auto& v = kValues[i];
      if (saved_[i]) {
        RegSetKeyValueW(HKEY_CURRENT_USER, v.key, v.name, saved_[i]->type, saved_[i]->data.data(),
                        static_cast<DWORD>(saved_[i]->data.size()));
      } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, v.key, v.name);
      }
    }
  }

 private:
  std::vector<std::optional<Saved>> saved_;
};

std::string proxy_log() {
  std::error_code ec;
  if (!fs::exists(kDir / "proxy.log", ec)) return {};
  return test_files::read_file(kDir / "proxy.log");
}

using test_fetch::Fetched;

Fetched fetch(const std::string& url) { return test_fetch::fetch(url, kDir / "ca.pem", std::chrono::seconds(30)); }

struct ProxyCase {
  const char* what;
  int port;
  const wchar_t* bypass;
  const char* noted;  // what the proxy notes; empty: nothing, the server was reached directly
  bool reached;
};

TEST(WindowsProxy, TheUsersProxyCarriesTheTransferUnlessItsBypassListSaysNot) {
  const std::string tunnel = "localhost:" + std::to_string(OSTREL_WIN_HTTPS_PORT);
  const std::string tunnel_line = "CONNECT " + tunnel + "\n";
  const std::string refused_line = "refused " + tunnel + "\n";
  const ProxyCase cases[] = {
      {"a proxy for everything", OSTREL_WIN_PROXY_PORT, L"", tunnel_line.c_str(), true},
      {"a proxy that local names bypass", OSTREL_WIN_PROXY_PORT, L"<local>", "", true},
      {"a proxy that wants credentials", OSTREL_WIN_PROXY_407_PORT, L"", refused_line.c_str(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UserProxy proxy(L"127.0.0.1:" + std::to_wstring(c.port), c.bypass);
    const std::string before = proxy_log();
    const Fetched f = fetch(kBase + "hello.txt");
    EXPECT_EQ(proxy_log().substr(before.size()), c.noted);
    EXPECT_EQ(f.status.ok(), c.reached) << (f.status.ok() ? "" : f.status.error().message);
    if (c.reached) {
      EXPECT_EQ(f.body, "hola desde loopback\n");
    }
    // Windows answers a tunnel refused with 407 as the status 407; Wine fails it as a broken
    // TLS handshake instead. The next test shows what a 407 becomes.
  }
}

TEST(WindowsProxy, AProxyThatWantsCredentialsIsSaidPlainly) {
  const Fetched f = fetch(kBase + "proxy-auth");
  ASSERT_FALSE(f.status.ok());
  EXPECT_EQ(f.status.error().message, shell::updater_text::kProxyAuthRequired);
}

}  // namespace
