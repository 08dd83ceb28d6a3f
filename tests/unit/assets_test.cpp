// The embedded page: every built file comes back byte-exact with a fitting type, HTML carries
// the exact policy, and nothing outside the table is reachable.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config.hpp"
#include "page_assets.hpp"
#include "shell/assets.hpp"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the comparison with the served body is exact even for
// font files.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh server for each request, built from the embedded table and the app's policy.
shell::AssetServer server() { return shell::AssetServer(ostrel::page_assets(), ostrel::kContentSecurityPolicy); }

}  // namespace

// Each file under the build folder maps to a request path made of "/" and its relative path with
// forward slashes, for example assets/a.js becoming "/assets/a.js"; an unexpected extension
// expects "?", so it always fails.
TEST(PageAssets, EveryBuiltFileIsServedByteExactWithItsType) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(OSTREL_UI_DIST)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(entry.path(), OSTREL_UI_DIST).generic_string();
    const auto served = server().serve(path);
    ASSERT_EQ(served.status, 200) << path;
    EXPECT_TRUE(served.body == read(entry.path())) << path;
    const auto ext = entry.path().extension().string();
    const std::string expected = ext == ".html"  ? "text/html; charset=utf-8"
                                 : ext == ".js"  ? "text/javascript; charset=utf-8"
                                 : ext == ".css" ? "text/css; charset=utf-8"
                                 : ext == ".woff2" ? "font/woff2"
                                                   : "?";
    EXPECT_EQ(served.content_type, expected) << path;
  }
  // Equal counts mean the table holds no entry without a built file behind it.
  EXPECT_EQ(files, ostrel::page_assets().size());
  // Three font families' subsets, one script, one sheet, the document.
  EXPECT_EQ(files, 12u);
}

// The root, the document's name and a form with a query and fragment all serve the document with
// exactly one header, the policy; every other asset is served with no header at all.
TEST(PageAssets, TheDocumentCarriesThePolicyExactly) {
  for (const char* path : {"/", "/index.html", "/index.html?x=1#top"}) {
    const auto served = server().serve(path);
    ASSERT_EQ(served.status, 200) << path;
    ASSERT_EQ(served.headers.size(), 1u);
    EXPECT_EQ(served.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(served.headers[0].second,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:8080 ipc: "
              "http://ipc.localhost");
  }
  const auto page = server().serve("/index.html").body;
  EXPECT_NE(page.find("<html lang=\"es\">"), std::string::npos);
  EXPECT_NE(page.find("Preparando todo…"), std::string::npos);
  for (const auto& asset : ostrel::page_assets()) {
    if (std::string(asset.path) != "/index.html") {
      EXPECT_TRUE(server().serve(asset.path).headers.empty()) << asset.path;
    }
  }
}

// Encoded dots in either case, double encoding, an encoded slash, backslashes, dot segments, a
// doubled slash, no leading slash, an empty path, an encoded NUL and broken escapes all give 404
// with no headers.
TEST(PageAssets, UnknownAndTraversalPathsAreNotFound) {
  const char* cases[] = {
      "/nope.js",
      "/assets",
      "/../index.html",
      "/assets/../index.html",
      "/assets/%2e%2e/index.html",
      "/assets/%2E%2E/index.html",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/assets/..%2findex.html",
      "/assets/%252e%252e/index.html",
      "/assets\\..\\index.html",
      "/./index.html",
      "//index.html",
      "index.html",
      "",
      "/index.html%00.js",
      "/%zz",
      "/%",
  };
  for (const char* path : cases) {
    const auto served = server().serve(path);
    EXPECT_EQ(served.status, 404) << path;
    EXPECT_TRUE(served.headers.empty()) << path;
  }
}

// The extension is matched without regard to case, a dot in a folder name does not count, and an
// unknown or missing extension gives application/octet-stream.
TEST(ContentType, FollowsTheExtension) {
  EXPECT_EQ(shell::content_type_for("/a/b.WOFF2"), "font/woff2");
  EXPECT_EQ(shell::content_type_for("/a.b/c"), "application/octet-stream");
  EXPECT_EQ(shell::content_type_for("/x.svg"), "image/svg+xml");
}
