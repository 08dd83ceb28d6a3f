// A download as the updater does it (streamed to a file, hashed on the way, signature checked),
// with the process's peak memory growth during it. The runner compares it with curl fetching
// the same file from the same loopback HTTPS server.
//
//   bench-download URL CA_FILE SIGNATURE PUBLIC_KEY FOLDER [--runs N]
// prints one JSON object per run: {"ms": …, "bytes": …, "peak_growth_kib": …}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "updater/download.hpp"

namespace {

constexpr std::uint64_t kMaxBytes = 512ULL * 1024 * 1024;

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Sets the peak back to the current resident size, so the next peak is this run's own.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: bench-download URL CA_FILE SIGNATURE PUBLIC_KEY FOLDER [--runs N]\n");
    return 2;
  }
  int runs = 3;
  if (argc >= 8 && std::string(argv[6]) == "--runs") runs = std::atoi(argv[7]);
  auto signature = shell::parse_signature_file(read_text(argv[3]));
  auto key = shell::parse_public_key_file(read_text(argv[4]));
  if (!signature || !key) {
    std::fprintf(stderr, "bench-download: unreadable signature or key\n");
    return 1;
  }

  for (int r = 0; r < runs; ++r) {
    shell::DownloadRequest request;
    request.url = argv[1];
    request.folder = argv[5];
    request.https.ca_file = argv[2];
    request.max_bytes = kMaxBytes;
    request.key = &key.value();
    request.signature = &signature.value();
    std::uint64_t received = 0;
    request.on_event = [&](const shell::DownloadEvent& e) { received += e.chunk_length; };

    if (!reset_peak()) {
      std::fprintf(stderr, "bench-download: cannot reset the peak memory figure\n");
      return 1;
    }
    const long before = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    auto file = shell::download_verified(request);
    const auto stop = std::chrono::steady_clock::now();
    const long peak = status_kib("VmHWM");
    if (!file) {
      std::fprintf(stderr, "bench-download: %s\n", file.error().message.c_str());
      return 1;
    }
    std::printf("{\"ms\": %.3f, \"bytes\": %llu, \"peak_growth_kib\": %ld}\n",
                std::chrono::duration<double, std::milli>(stop - start).count(),
                static_cast<unsigned long long>(received), peak - before);
    std::fflush(stdout);
  }
  return 0;
}
