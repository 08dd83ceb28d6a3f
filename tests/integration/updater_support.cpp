/*
 * Support for the updater integration tests: temporary folders removed on destruction, shell
 * commands with captured output, minisign keys and signatures made with the minisign tool, a
 * per-process test CA and a loopback HTTPS server built on cpp-httplib, tar.gz archives written
 * with libarchive, and snapshots of folder trees for comparison. test_ca creates its certificates
 * once per run; HttpsServer serves them and installed_updater trusts them, so clients and server
 * agree on the same CA. installed_updater puts together an UpdaterContext whose installer unpacks
 * archives into a given bundle folder.
 */
#include "updater_support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <algorithm>
#include <vector>

#include "linux/install.hpp"
#include "support/in_child.hpp"

namespace updater_test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "ostrel-updater-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the writable buffer in place, so pattern ends up holding the
  // created folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into ec, so the destructor never throws.
  std::error_code ec;
  // A test may have left folders without write permission.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Owner rwx is added to every real directory before removal, so remove_all can enter and empty
    // folders a test made read-only; symlinks are not followed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

// Runs the command through the shell with stderr merged into the captured text, and returns its
// exit code, or -1 if popen fails or the command did not exit normally.
int run(const std::string& command, std::string* output) {
  std::string full = command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string base64(const std::string& bytes) {
  // The encoded length counts the terminating NUL: 3 bytes give 4 characters plus 1, and the
  // resize below drops it to 4.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

MinisignKey::MinisignKey(const fs::path& folder) : pub_(folder / "test.pub"), sec_(folder / "test.key") {
  std::string out;
  // -G creates a key pair, -W leaves the secret key without a password, and -f overwrites existing
  // files.
  if (run("minisign -G -W -f -p " + pub_.string() + " -s " + sec_.string(), &out) != 0) {
    throw std::runtime_error("minisign -G failed: " + out);
  }
}

// Encodes the whole .pub file, both of its lines, not only the key.
std::string MinisignKey::public_base64() const { return base64(read_file(pub_)); }

// Signs with minisign into file.minisig, in legacy mode with -l, using the given trusted comment,
// and returns the signature file's text.
std::string MinisignKey::sign(const fs::path& file, bool legacy, const std::string& trusted) const {
  fs::path sig = file.string() + ".minisig";
  std::string out;
  std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec_.string() + " -m " + file.string() +
                    " -x " + sig.string() + " -t '" + trusted + "'";
  if (run(cmd, &out) != 0) throw std::runtime_error("minisign -S failed: " + out);
  return read_file(sig);
}

// Decodes the second line of a .minisig, overwrites its first bytes with algorithm, and re-encodes
// it; every line of the result ends with a newline.
std::string with_algorithm(const std::string& minisig, const std::string& algorithm) {
  std::vector<std::string> lines;
  std::stringstream in(minisig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // A signature line that decodes to more than 80 bytes makes sodium_base642bin fail, and the
  // function throws.
  std::vector<unsigned char> raw(80);
  std::size_t len = 0;
  if (lines.size() < 2 || sodium_base642bin(raw.data(), raw.size(), lines[1].data(), lines[1].size(), nullptr, &len,
                                            nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < algorithm.size()) {
    throw std::runtime_error("with_algorithm: unreadable signature line");
  }
  std::copy(algorithm.begin(), algorithm.end(), raw.begin());
  lines[1] = base64(std::string(raw.begin(), raw.begin() + static_cast<long>(len)));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

const TestCa& test_ca() {
  // The local static is built once, on first use, and shared by every test in the run.
  static const TestCa ca = [] {
    // The folder is static too, so the certificate files stay until the process exits.
    static TempDir dir;  // lives for the whole run
    TestCa c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    write_file(dir / "server.ext",
               "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
               "extendedKeyUsage=serverAuth\n");
    const std::string d = dir.path().string();
    // P-256 keys, written unencrypted (-nodes), so the server can load them without a password.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string out;
    if (run("openssl req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d +
                "/ca.pem -days 2 -subj '/CN=Ostrel updater test CA'",
            &out) != 0 ||
        run("openssl req " + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj '/CN=127.0.0.1'",
            &out) != 0 ||
        run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -out " +
                d + "/server.pem -days 2 -extfile " + d + "/server.ext",
            &out) != 0) {
      throw std::runtime_error("openssl failed: " + out);
    }
    return c;
  }();
  return ca;
}

HttpsServer::HttpsServer() {
  const auto& ca = test_ca();
  server_ = std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the HTTPS server could not load its certificate");
}

// The flag is set before stop, and the listening thread is joined so it never outlives the server.
HttpsServer::~HttpsServer() {
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// bind_to_any_port picks a free loopback port, and the listen loop runs on its own thread.
void HttpsServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the HTTPS server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to 500 × 10 ms = 5 s for the server to run, and goes on regardless once that time is
  // up.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Entries are written in the given order, as a gzip-compressed pax archive; link and symlink
// targets come from content.
void write_tar_gz(const fs::path& path, const std::vector<Entry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.c_str());
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case Entry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case Entry::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    // Only regular files with content get data; a hard link is written with size 0.
    if (e.kind == Entry::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Maps each relative path to its kind and its content or link target, so comparing two snapshots
// compares names, kinds, contents and link targets, but not permissions.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Symlinks are listed but not entered, since the iterator does not follow directory links by
    // default.
    auto rel = it->path().lexically_relative(root).string();  // relative() would follow links
    if (it->is_symlink()) {
      files[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      files[rel] = "dir";
    } else {
      files[rel] = "file:" + read_file(it->path());
    }
  }
  return files;
}

// Runs body in a child process; if body returns, the child exits with 9. The result is the child's
// output followed by "exit N", or "child killed" when there is no exit status.
std::string output_of_child(const std::function<void()>& body) {
  auto run = testing_support::run_in_child([&] {
    body();
    return 9;
  });
  if (!run.exit_status) return "child killed";
  return run.output + "exit " + std::to_string(*run.exit_status);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorted, so tests can compare the names against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Builds an updater that reports 1.5.13 as installed, trusts the given key and the test CA, and
// saves downloads into the downloads folder.
shell::UpdaterContext installed_updater(const std::string& endpoint, const MinisignKey& key, const fs::path& downloads,
                                        const fs::path& bundle) {
  shell::UpdaterContext c;
  c.settings.endpoint = endpoint;
  c.settings.public_key = key.public_base64();
  c.settings.ca_file = test_ca().ca_file;
  c.product = "ostrel-desktop";
  c.current_version = "1.5.13";
  c.download_folder = downloads;
  // The installer ignores its second argument and calls install_bundle with only the folder and
  // program name, and on success it asks for no restarts.
  c.installer = [bundle](const fs::path& archive, const std::vector<std::string>&) -> shell::Result<shell::InstallerRestarts> {
    auto installed = shell::install_bundle(archive, {bundle, "ostrel-desktop"});
    if (!installed) return installed.error();
    return shell::InstallerRestarts{};
  };
  return c;
}

}  // namespace updater_test
