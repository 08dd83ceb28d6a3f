// Signature verification as the updater does it: the file's BLAKE2b-512 computed piece by
// piece, then the minisign signature and its trusted comment checked against the public key.
// The runner compares it with `minisign -V` on the same file.
//
//   bench-verify FILE SIGNATURE PUBLIC_KEY [--runs N]
// prints one JSON object per run: {"ms": …, "bytes": …}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "updater/minisign.hpp"

namespace {

// Large pieces: fewer reads, and BLAKE2b runs on long stretches.
constexpr std::size_t kPiece = 1024 * 1024;

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Everything from reading the key to the verdict, so it matches what the command-line tool does.
shell::Result<std::uint64_t> verify_once(const char* file, const char* signature_path, const char* key_path) {
  auto key = shell::parse_public_key_file(read_text(key_path));
  if (!key) return key.error();
  auto signature = shell::parse_signature_file(read_text(signature_path));
  if (!signature) return signature.error();

  std::FILE* in = std::fopen(file, "rb");
  if (in == nullptr) return shell::make_error(std::string("cannot open ") + file);
  shell::Blake2b hash;
  std::vector<std::uint8_t> piece(kPiece);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
    if (n == 0) break;
    hash.update({piece.data(), n});
    total += n;
  }
  std::fclose(in);
  if (auto r = shell::verify_signature(key.value(), signature.value(), hash.finish()); !r) return r.error();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench-verify FILE SIGNATURE PUBLIC_KEY [--runs N]\n");
    return 2;
  }
  int runs = 3;
  if (argc >= 6 && std::string(argv[4]) == "--runs") runs = std::atoi(argv[5]);
  if (sodium_init() < 0) return 1;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto verified = verify_once(argv[1], argv[2], argv[3]);
    const auto stop = std::chrono::steady_clock::now();
    if (!verified) {
      std::fprintf(stderr, "bench-verify: %s\n", verified.error().message.c_str());
      return 1;
    }
    std::printf("{\"ms\": %.3f, \"bytes\": %llu}\n", std::chrono::duration<double, std::milli>(stop - start).count(),
                static_cast<unsigned long long>(verified.value()));
    std::fflush(stdout);
  }
  return 0;
}
