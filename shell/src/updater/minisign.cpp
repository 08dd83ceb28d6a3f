/*
 * Reads minisign public keys and signatures, each as file text or as Base64 of that text, and
 * verifies prehashed signatures: the file's BLAKE2b digest against the Ed25519 signature, then the
 * global signature over signature plus trusted comment. Both checks first require the signature's
 * key id to equal the key's.
 */
#include "updater/minisign.hpp"

#include <vector>

#include "updater/texts.hpp"

namespace shell {
namespace {

namespace text = updater_text;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Strict standard Base64: padding required, nothing but the alphabet.
bool decode_base64(std::string_view in, std::vector<std::uint8_t>& out) {
  // An upper bound on the decoded size with slack; resized to the real length on success.
  out.assign(in.size() / 4 * 3 + 3, 0);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), in.data(), in.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != in.data() + in.size()) {
    return false;
  }
  out.resize(len);
  return true;
}

// Splits on newlines and strips one trailing carriage return per line; a final newline adds no
// empty line, so a\nb\n gives two lines.
std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> lines;
  while (!s.empty()) {
    auto nl = s.find('\n');
    auto line = s.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from, std::size_t at) {
  std::copy(from.begin() + static_cast<std::ptrdiff_t>(at), from.begin() + static_cast<std::ptrdiff_t>(at + N),
            to.begin());
}

bool verify_ed25519(const std::array<std::uint8_t, 64>& sig, std::span<const std::uint8_t> message,
                    const PublicKey& key) {
  // A failed libsodium start counts as a failed verification.
  if (sodium_init() < 0) return false;
  return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), key.key.data()) == 0;
}

Result<void> verify_global(const PublicKey& key, const Signature& signature) {
  // The global signature covers the 64 signature bytes followed by the trusted comment's text.
  std::vector<std::uint8_t> signed_part(signature.signature.begin(), signature.signature.end());
  signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!verify_ed25519(signature.global_signature, signed_part, key)) {
    return make_error(text::kTrustedCommentInvalid);
  }
  return {};
}

Result<void> check_key_id(const PublicKey& key, const Signature& signature) {
  if (key.id != signature.key_id) return make_error(text::kKeyIdMismatch);
  return {};
}

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view file_text) {
  auto lines = lines_of(file_text);
  std::vector<std::uint8_t> raw;
  // Two lines, the second Base64 of 42 bytes: 2 algorithm bytes 'E','d', an 8-byte key id at 2 and
  // a 32-byte Ed25519 key at 10.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix) || !decode_base64(lines[1], raw) ||
      raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    return make_error(text::kKeyUnreadable);
  }
  PublicKey key;
  copy_into(key.id, raw, 2);
  copy_into(key.key, raw, 10);
  return key;
}

Result<PublicKey> parse_public_key_base64(std::string_view base64) {
  std::vector<std::uint8_t> file;
  if (!decode_base64(base64, file)) return make_error(text::kKeyUnreadable);
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

Result<Signature> parse_signature_file(std::string_view file_text) {
  auto lines = lines_of(file_text);
  std::vector<std::uint8_t> sig;
  std::vector<std::uint8_t> global;
  // Four lines: untrusted comment, Base64 of 74 bytes (2 algorithm bytes, 8-byte key id at 2,
  // 64-byte signature at 10), trusted comment, Base64 of the 64-byte global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix) ||
      !decode_base64(lines[1], sig) || sig.size() != 74 || !decode_base64(lines[3], global) ||
      global.size() != 64) {
    return make_error(text::kSignatureUnreadable);
  }
  // 'Ed' marks a signature over the raw file, which the digest check cannot verify, so it gets its
  // own error; anything but 'ED' is an unknown algorithm.
  if (sig[0] == 'E' && sig[1] == 'd') return make_error(text::kSignatureLegacy);
  if (sig[0] != 'E' || sig[1] != 'D') return make_error(text::kSignatureAlgorithm);
  Signature s;
  copy_into(s.key_id, sig, 2);
  copy_into(s.signature, sig, 10);
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(s.global_signature, global, 0);
  return s;
}

Result<Signature> parse_signature_base64(std::string_view base64) {
  std::vector<std::uint8_t> file;
  if (!decode_base64(base64, file)) return make_error(text::kSignatureUnreadable);
  return parse_signature_file(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

Blake2b::Blake2b() {
  // Picks the fastest code for this processor; idempotent. A failure only costs speed.
  [[maybe_unused]] int ready = sodium_init();
  // No key and crypto_generichash_BYTES_MAX, 64 bytes of output, the digest size the prehashed
  // signature is made over.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Blake2b::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

Digest Blake2b::finish() {
  Digest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

// Checks the trusted comment on its own, with no file digest involved.
Result<void> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  if (auto r = check_key_id(key, signature); !r) return r;
  return verify_global(key, signature);
}

// Key id first, then the signature over the digest, then the trusted comment; the first failure is
// returned.
Result<void> verify_signature(const PublicKey& key, const Signature& signature, const Digest& digest) {
  if (auto r = check_key_id(key, signature); !r) return r;
  if (!verify_ed25519(signature.signature, digest, key)) return make_error(text::kSignatureInvalid);
  return verify_global(key, signature);
}

}  // namespace shell
