// Our verifier against signatures made by the real minisign CLI: what minisign signs in its
// default (prehashed) form verifies; the legacy form, and anything altered or foreign, is refused.

#include <gtest/gtest.h>

#include <sstream>

#include "updater/minisign.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;

struct Signed {
  TempDir dir;
  MinisignKey key{dir.path()};
  fs::path file = dir / "ostrel-desktop.tar.gz";
  std::string content = random_bytes(300 * 1024);

  Signed() { write_file(file, content); }

  shell::PublicKey public_key() const {
    auto k = shell::parse_public_key_base64(key.public_base64());
    if (!k) throw std::runtime_error(k.error().message);
    return k.value();
  }
};

shell::Digest digest_of(const std::string& bytes) {
  shell::Blake2b hash;
  hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return hash.finish();
}

// Verifies the way a download does: the hash from streaming.
shell::Result<void> verify(const shell::PublicKey& key, const std::string& minisig_text, const fs::path& file) {
  auto signature = shell::parse_signature_base64(base64(minisig_text));
  if (!signature) return signature.error();
  return shell::verify_signature(key, signature.value(), digest_of(read_file(file)));
}

// What the check can verify before any download.
shell::Result<void> verify_comment(const shell::PublicKey& key, const std::string& minisig_text) {
  auto signature = shell::parse_signature_base64(base64(minisig_text));
  if (!signature) return signature.error();
  return shell::verify_trusted_comment(key, signature.value());
}

std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(UpdaterMinisign, SignaturesMadeByMinisignVerify) {
  Signed s;
  auto text = s.key.sign(s.file, false, "timestamp:1714566600\tfile:ostrel-desktop.tar.gz");
  auto parsed = shell::parse_signature_base64(base64(text));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed.value().trusted_comment, "timestamp:1714566600\tfile:ostrel-desktop.tar.gz");
  auto comment = verify_comment(s.public_key(), text);
  EXPECT_TRUE(comment.ok()) << comment.error().message;
  auto r = verify(s.public_key(), text, s.file);
  EXPECT_TRUE(r.ok()) << r.error().message;
}

// Flipping "ED" to "Ed" leaves the global signature valid (it covers the signature, not its
// algorithm), so only the form itself can refuse such a forgery, before any download.
TEST(UpdaterMinisign, LegacySignaturesAreRefusedOnSight) {
  Signed s;
  const auto flipped = with_algorithm(s.key.sign(s.file), "Ed");
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"made by minisign -l", s.key.sign(s.file, true)},
                                   {"a prehashed signature relabelled", flipped}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shell::parse_signature_base64(base64(text)).error().message,
              "la firma de la actualización tiene el formato antiguo, que ya no se acepta");
  }
}

TEST(UpdaterMinisign, ThePublicKeySettingIsTheKeyFileInBase64) {
  Signed s;
  auto b64 = s.key.public_base64();
  // minisign writes the key id in the comment without leading zeros, so a key file is at most
  // this long, and shorter for some keys.
  EXPECT_LE(b64.size(), 152u);
  EXPECT_TRUE(shell::parse_public_key_base64(b64).ok());
}

TEST(UpdaterMinisign, RefusesWhatWasAlteredOrSignedByAnotherKey) {
  Signed s;
  TempDir other_dir;
  MinisignKey other(other_dir.path());
  const auto key = s.public_key();

  {
    const auto good = s.key.sign(s.file);

    // A changed byte in the file.
    std::string changed = s.content;
    changed[changed.size() / 2] ^= 0x01;
    fs::path changed_file = s.dir / "changed.tar.gz";
    write_file(changed_file, changed);
    EXPECT_EQ(verify(key, good, changed_file).error().message, "the update's signature does not match the downloaded file");

    // A changed trusted comment.
    auto forged_comment = replace_line(good, 2, "trusted comment: release 9.9.9");
    EXPECT_EQ(verify(key, forged_comment, s.file).error().message, "the update signature's trusted comment was altered");
    EXPECT_EQ(verify_comment(key, forged_comment).error().message, "the update signature's trusted comment was altered");

    // Another key.
    fs::path copy = other_dir / "copy.tar.gz";
    write_file(copy, s.content);
    auto foreign = other.sign(copy);
    EXPECT_EQ(verify(key, foreign, s.file).error().message, "the update was signed with another key than the updater's");
    EXPECT_EQ(verify_comment(key, foreign).error().message, "the update was signed with another key than the updater's");

    // Another key's signature wearing our key id.
    auto raw = shell::parse_signature_base64(base64(foreign)).value();
    auto ours = shell::parse_signature_base64(base64(good)).value();
    raw.key_id = ours.key_id;
    EXPECT_EQ(shell::verify_signature(key, raw, digest_of(s.content)).error().message,
              "the update's signature does not match the downloaded file");
    // Its global signature gives it away before any download.
    EXPECT_EQ(shell::verify_trusted_comment(key, raw).error().message,
              "the update signature's trusted comment was altered");
  }
}

TEST(UpdaterMinisign, RefusesSignaturesThatCannotBeRead) {
  Signed s;
  const auto good = s.key.sign(s.file);
  const auto good64 = base64(good);
  struct Case {
    const char* name;
    std::string base64_text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"truncated Base64", good64.substr(0, good64.size() / 2)},
      {"truncated text: no global signature", base64(good.substr(0, good.find("trusted comment:")))},
      {"truncated signature line", base64(replace_line(good, 1, good.substr(good.find('\n') + 1, 40)))},
      {"not Base64", "this is not base64!"},
      {"Base64 of the raw text with a stray character", good64 + "*"},
      {"the .minisig text itself, not Base64", good},
      {"no untrusted comment line", base64(replace_line(good, 0, "comment: x"))},
  };
  for (const auto& c : cases) {
    auto r = shell::parse_signature_base64(c.base64_text);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, "the update's signature cannot be read") << c.name;
  }
}

TEST(UpdaterMinisign, RefusesAnUnknownAlgorithm) {
  Signed s;
  auto forged = with_algorithm(s.key.sign(s.file), "EE");
  EXPECT_EQ(shell::parse_signature_base64(base64(forged)).error().message,
            "the update's signature uses an unknown algorithm");
}

}  // namespace
