// The archive check over generated archives full of links, odd names and odd kinds, unpacked
// for real: whatever the archive holds, the check does not crash, writes nothing outside the
// staging folder, and what it accepts holds no symbolic link and nothing outside the top folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <sstream>

#include "linux/install_archive.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;

const std::string kTop = "ostrel-desktop";

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::vector<Entry> entries() {
    std::vector<Entry> list;
    // Often the start of a good bundle, so that later entries are reached and some lists pass.
    if (chance(0.6)) list.push_back({Entry::Dir, kTop + "/", "", 0755});
    if (chance(0.5)) list.push_back({Entry::File, kTop + "/" + kTop, "program", 0755});
    // Some lists keep to plain entries, so that the accepting side is tried as well.
    bool tame = chance(0.3);
    int n = pick(1, 6);
    for (int i = 0; i < n; ++i) list.push_back(tame ? plain_entry() : entry());
    return list;
  }

 private:
  Entry plain_entry() {
    static const char* parts[] = {"d", "x", "bridge", "icons"};
    Entry e;
    e.kind = chance(0.5) ? Entry::File : Entry::Dir;
    e.name = kTop + "/" + parts[pick(0, 3)];
    if (chance(0.5)) e.name += std::string("/") + parts[pick(0, 3)];
    if (e.kind == Entry::File) e.content = "data";
    e.mode = e.kind == Entry::Dir ? 0755 : 0644;
    return e;
  }

  Entry entry() {
    static const Entry::Kind kinds[] = {Entry::File, Entry::Dir, Entry::Symlink, Entry::Symlink, Entry::Hardlink,
                                        Entry::Fifo};
    Entry e;
    e.kind = kinds[pick(0, 5)];
    e.name = path(chance(0.85));
    e.mode = chance(0.1) ? 0 : (e.kind == Entry::Dir ? 0755 : 0644);
    if (e.kind == Entry::File) e.content = "data";
    if (e.kind == Entry::Symlink) e.content = chance(0.5) ? path(false) : path(true);
    if (e.kind == Entry::Hardlink) e.content = path(chance(0.8));
    if (e.kind == Entry::Dir && chance(0.5)) e.name += "/";
    return e;
  }

  // A path of a few parts; from the top folder when `from_top`.
  std::string path(bool from_top) {
    static const char* parts[] = {"d", "x", "up", "..", ".", "etc", "passwd", "ostrel-desktop", "bridge", ""};
    std::string p = from_top ? kTop : (chance(0.15) ? "" : parts[pick(0, 9)]);
    if (!from_top && chance(0.1)) p = "/" + p;
    int n = pick(0, 3);
    for (int i = 0; i < n; ++i) p += std::string("/") + parts[pick(0, 9)];
    return p;
  }

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::mt19937 rng_;
};

std::string describe(const std::vector<Entry>& list) {
  static const char* kinds[] = {"file", "dir", "symlink", "hardlink", "fifo"};
  std::ostringstream out;
  for (const auto& e : list) {
    out << "  " << kinds[e.kind] << " '" << e.name << "'";
    if (e.kind == Entry::Symlink || e.kind == Entry::Hardlink) out << " -> '" << e.content << "'";
    out << " mode " << std::oct << e.mode << std::dec << "\n";
  }
  return out.str();
}

// Everything under `root`, by lstat, with the kind of each; folders opened for the walk.
std::vector<std::pair<fs::path, mode_t>> walk(const fs::path& root) {
  std::vector<std::pair<fs::path, mode_t>> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    found.emplace_back(it->path(), st.st_mode);
  }
  return found;
}

TEST(UpdaterArchiveProperty, NoArchiveCrashesTheCheckOrLeadsOutside) {
  constexpr std::uint32_t kSeed = 20240501;
  constexpr int kArchives = 400;
  Generator generate(kSeed);
  int accepted = 0;
  for (int i = 0; i < kArchives; ++i) {
    auto list = generate.entries();
    SCOPED_TRACE("archive " + std::to_string(i) + " of seed " + std::to_string(kSeed) + ":\n" + describe(list));

    // The staging folder with a neighbour that nothing may touch.
    TempDir sandbox;
    fs::create_directories(sandbox / "etc");
    write_file(sandbox / "etc/passwd", "root:x:0:0\n");
    fs::create_directories(sandbox / "staging");
    const auto neighbour = snapshot(sandbox / "etc");
    write_tar_gz(sandbox / "update.tar.gz", list);

    auto r = shell::unpack_archive(sandbox / "update.tar.gz", sandbox / "staging", kTop, nullptr);

    EXPECT_EQ(snapshot(sandbox / "etc"), neighbour);
    std::vector<std::string> top_level;
    for (const auto& e : fs::directory_iterator(sandbox.path())) top_level.push_back(e.path().filename().string());
    std::sort(top_level.begin(), top_level.end());
    EXPECT_EQ(top_level, (std::vector<std::string>{"etc", "staging", "update.tar.gz"}));
    if (!r) continue;

    ++accepted;
    for (const auto& e : list) {
      EXPECT_NE(e.kind, Entry::Symlink) << "accepted a symbolic link: " << e.name;
      EXPECT_NE(e.kind, Entry::Fifo) << "accepted a fifo: " << e.name;
    }
    for (const auto& [path, mode] : walk(sandbox / "staging")) {
      auto rel = path.lexically_relative(sandbox / "staging");
      EXPECT_EQ(*rel.begin(), kTop) << path;
      EXPECT_TRUE(S_ISDIR(mode) || S_ISREG(mode)) << path << " mode " << std::oct << mode;
    }
    struct stat top {};
    if (::lstat((sandbox / "staging" / kTop).c_str(), &top) == 0) {
      EXPECT_TRUE(S_ISDIR(top.st_mode));
    }
  }
  // The generator is worth something only if good lists come out of it too.
  EXPECT_GT(accepted, kArchives / 20);
}

}  // namespace
