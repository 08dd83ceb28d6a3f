#pragma once
// minisign keys and signatures, checked with libsodium. A signature is either over the
// BLAKE2b-512 hash of the file ("ED", minisign's default) or over the file itself ("Ed", the
// legacy form); either way a second signature covers it together with the trusted comment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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
  bool prehashed = true;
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

// Checks a signature. `digest` is the file's BLAKE2b-512 (used for "ED"); a legacy "Ed"
// signature needs the whole file and reads it from `file`.
Result<void> verify_signature(const PublicKey& key, const Signature& signature, const Digest& digest,
                              const std::filesystem::path& file);

// The same for bytes held in memory.
Result<void> verify_signature(const PublicKey& key, const Signature& signature,
                              std::span<const std::uint8_t> message);

}  // namespace shell
