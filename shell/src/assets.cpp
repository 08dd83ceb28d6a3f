/*
 * Serves the program's embedded, Brotli-compressed files by request path. serve cuts off any query
 * or fragment, percent-decodes once, refuses unusable paths, maps "/" to "/index.html", finds the
 * key in the embedded table, then decompresses it with unpack and labels it through
 * content_type_for. HTML responses also carry the configured Content-Security-Policy header.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <optional>

namespace shell {

namespace {

// Matched against the lower-cased last extension, so ".JS" finds ".js"; an extension not listed
// falls back to application/octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".txt", "text/plain; charset=utf-8"},
    {".map", "application/json"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX once; malformed escapes make the path unusable.
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // An escape needs two bytes after the "%": for "a%4", i is 1 and i + 2 equals the size, so the
    // whole path is refused.
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]);
    const int lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// A path we are willing to look up: absolute, no dot segments, no backslashes or control bytes.
// Lookups only ever hit the embedded table, but a traversal attempt should read as "not found"
// rather than be normalised into some other file.
bool acceptable(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // A "%" still present after the single decode, as "%252e" gives "%2e", is refused rather than
  // decoded again.
  if (path.find('\\') != std::string_view::npos || path.find('%') != std::string_view::npos) return false;
  if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) return false;
  // Walks the segments after the leading slash; empty segments, as in "/a//b" or after a trailing
  // slash, pass, and only "." and ".." fail.
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> unpack(const EmbeddedAsset& asset) {
  // The buffer is sized from the recorded length, and a decoded length other than exactly that
  // counts as a failure.
  std::string out(asset.size, '\0');
  std::size_t unpacked = asset.size;
  const auto rc = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &unpacked,
                                          reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || unpacked != asset.size) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // Only a dot after the last slash starts an extension: "/v1.2/app" has none and is served as
  // application/octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return std::string(type);
    }
  }
  return "application/octet-stream";
}

AssetServer::AssetServer(std::span<const EmbeddedAsset> assets, std::string content_security_policy)
    : assets_(assets), csp_(std::move(content_security_policy)) {}

ServedFile AssetServer::serve(std::string_view path) const {
  ServedFile result;
  result.content_type = "text/plain; charset=utf-8";
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the name.
  path = path.substr(0, path.find_first_of("?#"));
  auto decoded = percent_decode(path);
  if (!decoded || !acceptable(*decoded)) {
    result.body = "not found";
    return result;
  }
  std::string key = *decoded == "/" ? "/index.html" : *decoded;
  auto it = std::find_if(assets_.begin(), assets_.end(), [&](const EmbeddedAsset& a) { return key == a.path; });
  if (it == assets_.end()) {
    result.body = "not found";
    return result;
  }
  auto body = unpack(*it);
  if (!body) {
    // A stored file that fails to decompress answers 500, while a missing one keeps the status
    // ServedFile starts with and a "not found" body.
    result.status = 500;
    result.body = "unable to read embedded file";
    return result;
  }
  result.status = 200;
  result.content_type = content_type_for(key);
  result.body = std::move(*body);
  if (result.content_type.starts_with("text/html")) result.headers.emplace_back("Content-Security-Policy", csp_);
  return result;
}

}  // namespace shell
