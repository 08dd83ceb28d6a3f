// Which addresses and senders count as the shell's own page, and how a web message becomes a
// call and its answer. Both web views (WebKitGTK, WebView2) decide through these.

#include <gtest/gtest.h>

#include <string>

#include "injected_script.hpp"
#include "page_channel.hpp"
#include "page_policy.hpp"

namespace {

// Builds the configuration every test here starts from; the scheme, page object and message
// handler names set here are what the origin and injected-script checks below look for or rule
// out.
shell::AppConfig page_config() {
  shell::AppConfig c;
  c.page_scheme = "ostrel";
  c.page_object = "ostrelShell";
  c.page_message_handler = "ostrel";
  return c;
}

TEST(PagePolicy, OriginAndStartAddressComeFromTheConfiguration) {
  auto c = page_config();
  EXPECT_EQ(shell::page_origin(c), "ostrel://localhost");
  EXPECT_EQ(shell::page_base(c), "ostrel://localhost/");
  shell::WindowConfig w;
  w.url = "index.html";
  EXPECT_EQ(shell::start_url(c, w), "ostrel://localhost/index.html");
  w.url = "/index.html";
  EXPECT_EQ(shell::start_url(c, w), "ostrel://localhost/index.html");
  c.page_scheme = "other";
  EXPECT_EQ(shell::start_url(c, w), "other://localhost/index.html");
  c.dev_url = "http://127.0.0.1:5173";
  EXPECT_EQ(shell::page_base(c), "http://127.0.0.1:5173/");
  EXPECT_EQ(shell::start_url(c, w), "http://127.0.0.1:5173/index.html");
}

TEST(PagePolicy, NavigationsStayOnTheOwnOrigin) {
  const std::string base = "ostrel://localhost/";
  struct Case {
    shell::NavigationKind kind;
    const char* url;
    bool allowed;
  };
  using K = shell::NavigationKind;
  // Only an in-place navigation whose url starts with the base, trailing slash included, passes,
  // so paths, queries and fragments are fine. A missing slash, a longer host name, a port, user
  // info before the host, any other scheme and the empty string are refused. A new window is
  // refused even for the own page.
  const Case cases[] = {
      {K::InPlace, "ostrel://localhost/index.html", true},
      {K::InPlace, "ostrel://localhost/", true},
      {K::InPlace, "ostrel://localhost/assets/x.js?v=1#top", true},
      {K::InPlace, "ostrel://localhost", false},
      {K::InPlace, "ostrel://localhost.example.com/index.html", false},
      {K::InPlace, "ostrel://localhost:81/index.html", false},
      {K::InPlace, "ostrel://evil@localhost/index.html", false},
      {K::InPlace, "ostrel://other/index.html", false},
      {K::InPlace, "http://127.0.0.1:8080/status", false},
      {K::InPlace, "https://example.com/", false},
      {K::InPlace, "file:///C:/Users/shop/Desktop/a.html", false},
      {K::InPlace, "about:blank", false},
      {K::InPlace, "data:text/html,<p>x</p>", false},
      {K::InPlace, "javascript:alert(1)", false},
      {K::InPlace, "", false},
      {K::NewWindow, "ostrel://localhost/index.html", false},
      {K::NewWindow, "https://example.com/", false},
  };
  // The url and kind are streamed into the failure message because the cases carry no names of
  // their own.
  for (const auto& c : cases) {
    EXPECT_EQ(shell::navigation_allowed(c.kind, c.url, base), c.allowed)
        << c.url << (c.kind == K::NewWindow ? " (new window)" : "");
  }
  // A base without a path separator would let other hosts through: it matches nothing.
  EXPECT_FALSE(shell::is_own_page("ostrel://localhost.evil/", "ostrel://localhost"));
  // An empty base matches no url at all, not even an arbitrary string.
  EXPECT_FALSE(shell::is_own_page("anything", ""));
}

// Posting needs both an own-page url and the top-frame flag in the second argument. Either one
// alone is refused, and so is an empty sender url.
TEST(PagePolicy, OnlyTheOwnTopFrameMayPost) {
  const std::string base = "ostrel://localhost/";
  EXPECT_TRUE(shell::sender_allowed("ostrel://localhost/index.html", true, base));
  EXPECT_FALSE(shell::sender_allowed("ostrel://localhost/index.html", false, base));
  EXPECT_FALSE(shell::sender_allowed("https://example.com/", true, base));
  EXPECT_FALSE(shell::sender_allowed("ostrel://localhost.example.com/", true, base));
  EXPECT_FALSE(shell::sender_allowed("", true, base));
}

// An id comes back only when the text parses as a JSON object whose "id" is a positive integer. A
// missing, zero, negative, fractional or string id, a JSON array, unparseable text and empty text
// all give nullopt.
TEST(PageChannel, WebMessageCallsCarryAPositiveId) {
  struct Case {
    const char* text;
    std::optional<long long> id;
  };
  const Case cases[] = {
      {R"({"id":1,"command":"update_tray","args":{"label":"x"}})", 1},
      {R"({"id":9007199254740991,"command":"x"})", 9007199254740991LL},
      {R"({"command":"update_tray"})", std::nullopt},
      {R"({"id":0,"command":"x"})", std::nullopt},
      {R"({"id":-3,"command":"x"})", std::nullopt},
      {R"({"id":1.5,"command":"x"})", std::nullopt},
      {R"({"id":"1","command":"x"})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(not json)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::call_id(c.text), c.id) << c.text;
}

TEST(PageChannel, WebMessageAnswerCarriesTheCallsIdAndAnswer) {
  // A success becomes {"ok":true,"value":...}, and reply_message nests that under "answer" next to
  // the id. The reply is parsed back rather than compared as text, so key order and the escaping
  // of the non-ASCII label do not matter.
  const std::string answer = shell::answer_text(shell::Result<shell::Json>(shell::Json{{"label", "é"}}));
  const std::string reply = shell::reply_message(7, answer);
  const auto parsed = shell::Json::parse(reply);
  EXPECT_EQ(parsed["id"], 7);
  EXPECT_EQ(parsed["answer"]["ok"], true);
  EXPECT_EQ(parsed["answer"]["value"]["label"], "é");
  // An Error becomes ok false with its message under "error". The whole-object comparison shows
  // that no "code" key appears unless the Error carries one.
  const auto refused = shell::Json::parse(shell::reply_message(8, shell::answer_text(shell::Error{"nope"})));
  EXPECT_EQ(refused["answer"], (shell::Json{{"ok", false}, {"error", "nope"}}));
  // A second Error field adds a "code" key beside "error".
  const auto coded = shell::Json::parse(shell::answer_text(shell::Error{"nope", "update_refused"}));
  EXPECT_EQ(coded, (shell::Json{{"ok", false}, {"error", "nope"}, {"code", "update_refused"}}));
}

TEST(InjectedScript, UsesTheConfiguredNamesForEitherWebView) {
  auto c = page_config();
  // The names are moved away from anything containing "ostrel", so finding no "ostrel" in either
  // script shows that both transports take every name from the configuration.
  c.page_object = "otherShell";
  c.page_message_handler = "other";
  const auto webkit = shell::injected_script(c, shell::PageTransport::ScriptMessageHandler);
  const auto webview2 = shell::injected_script(c, shell::PageTransport::WebMessage);
  for (const auto& script : {webkit, webview2}) {
    EXPECT_NE(script.find(R"(Object.defineProperty(window, "otherShell")"), std::string::npos);
    EXPECT_EQ(script.find("ostrel"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left";
  }
  // Each transport gets its own hook: the handler name for the script message handler,
  // window.chrome.webview for WebMessage.
  EXPECT_NE(webkit.find(R"(handlers["other"])"), std::string::npos);
  EXPECT_NE(webview2.find("window.chrome.webview"), std::string::npos);
}

}  // namespace
