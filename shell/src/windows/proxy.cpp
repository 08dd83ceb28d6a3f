#include "windows/proxy.hpp"

#include "windows/os_version.hpp"

namespace shell::os {
namespace {

bool has_automatic_proxy() {
  OSVERSIONINFOW v;
  if (!real_version(v)) return true;  // try it: an old system refuses the access type
  return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion >= 3);
}

// A string WinHTTP allocated for the caller.
struct Global {
  wchar_t* text = nullptr;
  explicit Global(wchar_t* t) : text(t) {}
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;
  ~Global() {
    if (text) GlobalFree(text);
  }
  bool empty() const { return text == nullptr || *text == L'\0'; }
};

struct Choice {
  DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  std::wstring proxy;
  std::wstring bypass;
};

Choice named(const wchar_t* proxy, const wchar_t* bypass) {
  return {WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy, bypass ? bypass : L""};
}

// What the user's settings give for `url`: the proxy detection or the PAC script finds, or else
// the proxy they name, or else WinHTTP's own machine-wide setting.
Choice user_choice(const std::wstring& user_agent, const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return {};
  Global script{ie.lpszAutoConfigUrl}, proxy{ie.lpszProxy}, bypass{ie.lpszProxyBypass};
  if (ie.fAutoDetect || !script.empty()) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (ie.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = script.text;
    }
    options.fAutoLogonIfChallenged = TRUE;
    HINTERNET finder = WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    WINHTTP_PROXY_INFO found{};
    const bool resolved = finder && WinHttpGetProxyForUrl(finder, url.c_str(), &options, &found);
    if (finder) WinHttpCloseHandle(finder);
    if (resolved) {
      Global found_proxy{found.lpszProxy}, found_bypass{found.lpszProxyBypass};
      if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !found_proxy.empty()) {
        return named(found_proxy.text, found_bypass.text);
      }
      return {WINHTTP_ACCESS_TYPE_NO_PROXY, {}, {}};
    }
    // Nothing detected and no script that answers: the named proxy, as browsers fall back to.
  }
  if (!proxy.empty()) return named(proxy.text, bypass.text);
  return {};
}

}  // namespace

HINTERNET open_session(const std::wstring& user_agent, const std::wstring& url, DWORD flags) {
  if (has_automatic_proxy()) {
    HINTERNET session = WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, flags);
    if (session || GetLastError() != ERROR_INVALID_PARAMETER) return session;
  }
  // A session opened with the proxy named: WinHTTP applies the bypass list itself.
  const Choice choice = user_choice(user_agent, url);
  const bool with_proxy = choice.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  return WinHttpOpen(user_agent.c_str(), choice.access, with_proxy ? choice.proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                     with_proxy && !choice.bypass.empty() ? choice.bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, flags);
}

}  // namespace shell::os
