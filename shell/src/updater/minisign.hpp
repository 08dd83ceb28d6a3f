#pragma once
// minisign keys and signatures, checked with libsodium. A signature is over the BLAKE2b-512
// hash of the file ("ED", minisign's default), and a second, global signature covers it together
// with the trusted comment. The legacy form ("Ed", over the file itself) is refused: our releases
// never use it, and checking it would mean holding the whole file in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "shell/result.hpp"

namespace shell {

using KeyId = std::array<std::uint8_t, 8>;
using Digest = std::array<std::uint8_t, 64>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file: an untrusted comment line, then the key line.
Result<PublicKey> parse_public_key_file(std::string_view text);
// The same text in standard Base64, as the updater's settings carry it.
Result<PublicKey> parse_public_key_base64(std::string_view base64);

// The text of a .minisig file.
Result<Signature> parse_signature_file(std::string_view text);
// The same text in standard Base64, as the update manifest carries it.
Result<Signature> parse_signature_base64(std::string_view base64);

// BLAKE2b-512 fed piece by piece, so a download is hashed while it streams.
class Blake2b {
 public:
  Blake2b();
  void update(std::span<const std::uint8_t> bytes);
  Digest finish();

 private:
  crypto_generichash_state state_;
};

// What can be checked without the file: the key id, and the global signature over the
// signature and its trusted comment. Once this holds, the trusted comment is ours.
Result<void> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// The whole check: the above, and the signature over `digest`, the file's BLAKE2b-512.
Result<void> verify_signature(const PublicKey& key, const Signature& signature, const Digest& digest);

}  // namespace shell
