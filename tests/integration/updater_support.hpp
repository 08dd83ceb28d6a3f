#pragma once
// Real things for the updater's tests: throwaway minisign keys made with the minisign CLI, a
// test CA and an HTTPS server on loopback (cpp-httplib), temporary folders and tarballs.

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "updater/updates.hpp"

namespace updater_test {

namespace fs = std::filesystem;
using test_files::read_file;
using test_files::write_file;

// A fresh folder under the system's temporary folder, removed with its owner.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a command through the shell; gives its exit status and captures its output.
int run(const std::string& command, std::string* output = nullptr);

std::string base64(const std::string& bytes);
std::string random_bytes(std::size_t n);

// A key pair made by `minisign -G` without a password.
class MinisignKey {
 public:
  explicit MinisignKey(const fs::path& folder);
  // The public key file's text in Base64, as the updater's settings carry it.
  std::string public_base64() const;
  // Signs with the minisign CLI; gives the .minisig file's text.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& trusted = "release") const;

 private:
  fs::path pub_;
  fs::path sec_;
};

// A .minisig text with the algorithm bytes of its signature line replaced ("ED" to "Ed", say);
// everything else, the global signature included, stays as it was.
std::string with_algorithm(const std::string& minisig, const std::string& algorithm);

// The updater of an installed 1.5.13 as the tests set it up: it asks `endpoint` over HTTPS
// trusting the test CA, checks with `key`, downloads into `downloads` and installs over `bundle`.
shell::UpdaterContext installed_updater(const std::string& endpoint, const MinisignKey& key, const fs::path& downloads,
                                        const fs::path& bundle);

// A CA and a certificate for 127.0.0.1 signed by it, made with the openssl CLI once per run.
struct TestCa {
  fs::path ca_file;
  fs::path cert_file;
  fs::path key_file;
};
const TestCa& test_ca();

// An HTTPS server on 127.0.0.1 with a port of its own, stopped when destroyed.
class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  httplib::Server& routes() { return *server_; }
  // Starts listening; routes are set before.
  void start();
  int port() const { return port_; }
  std::string url(const std::string& path) const;
  // Long handlers watch this to end when the test is over.
  bool stopping() const { return stopping_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

// One entry of an archive built for a test, written with libarchive so that any name, kind
// and link target can be tried.
struct Entry {
  enum Kind { File, Dir, Symlink, Hardlink, Fifo } kind = File;
  std::string name;
  std::string content;  // File: the bytes; Symlink/Hardlink: the target
  int mode = 0644;
};
void write_tar_gz(const fs::path& archive, const std::vector<Entry>& entries);

// A folder's files as path -> kind and content, to see that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& root);

// The names in a folder, sorted: what an install left beside the bundle.
std::vector<std::string> names_in(const fs::path& folder);

// Runs `body` in a forked child whose standard output is captured; gives that output followed
// by "exit <status>" ("child killed" when a signal ended it).
std::string output_of_child(const std::function<void()>& body);

}  // namespace updater_test
