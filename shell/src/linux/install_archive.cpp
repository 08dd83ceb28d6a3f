#include "linux/install_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string_view>
#include <vector>

#include "linux/install_texts.hpp"

namespace shell {
namespace {

namespace text = os::install_text;

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

std::string error_of(struct archive* a) {
  const char* e = archive_error_string(a);
  return e ? e : "unknown error";
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The entry's path below the staging folder, or an error when it would land outside `top`.
Result<std::filesystem::path> inside_path(const char* name, const std::string& top) {
  if (name == nullptr || *name == '\0') return make_error(text::outside(""));
  std::string_view view(name);
  auto parts = components(view);
  if (view.front() == '/' || parts.empty() || parts.front() != top) return make_error(text::outside(view));
  std::filesystem::path rel;
  for (const auto& part : parts) {
    if (part == "..") return make_error(text::outside(view));
    rel /= part;
  }
  return rel;
}

Result<void> copy_data(struct archive* in, struct archive* out, std::string_view name) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return make_error(text::unreadable(error_of(in)));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
      return make_error(text::unpack_failed(name, error_of(out)));
    }
  }
}

Result<void> unpack_entry(struct archive* in, struct archive* out, struct archive_entry* entry,
                          const std::filesystem::path& staging, const std::string& top) {
  std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
  auto rel = inside_path(archive_entry_pathname(entry), top);
  if (!rel) return rel.error();

  // The bundle holds no symbolic link, so none is installed: where a link leads depends on the
  // links made before it, and on what lies outside, which no check of names can see. With no
  // symbolic link in the staging folder, a hard link's target path stays where its name says.
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    auto target = inside_path(hardlink, top);
    if (!target) return make_error(text::link_outside(name));
    archive_entry_set_hardlink(entry, (staging / target.value()).c_str());
  } else {
    auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return make_error(text::bad_kind(name));
  }
  if (rel.value() == top && archive_entry_filetype(entry) != AE_IFDIR) return make_error(text::bad_kind(name));

  archive_entry_set_pathname(entry, (staging / rel.value()).c_str());
  if (archive_write_header(out, entry) < ARCHIVE_WARN) {
    return make_error(text::unpack_failed(name, error_of(out)));
  }
  if (archive_entry_size(entry) > 0) {
    if (auto r = copy_data(in, out, name); !r) return r;
  }
  if (archive_write_finish_entry(out) < ARCHIVE_WARN) {
    return make_error(text::unpack_failed(name, error_of(out)));
  }
  return {};
}

}  // namespace

Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                            const std::string& top, const std::function<Result<void>()>& before_entry) {
  ArchivePtr in(archive_read_new(), &archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return make_error(text::unreadable(error_of(in.get())));
  }

  // Destinations are absolute paths under `staging` that this code builds, so the check against
  // absolute paths in the archive is done above, on the names as the archive gives them; libarchive
  // still refuses ".." and writing through symbolic links.
  ArchivePtr out(archive_write_disk_new(), &archive_write_free);
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  while (true) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return make_error(text::unreadable(error_of(in.get())));
    if (before_entry) {
      if (auto hook = before_entry(); !hook) return hook;
    }
    if (auto unpacked = unpack_entry(in.get(), out.get(), entry, staging, top); !unpacked) return unpacked;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return make_error(text::unpack_failed(staging.string(), error_of(out.get())));
  }
  return {};
}

}  // namespace shell
