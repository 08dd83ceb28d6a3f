/*
 * Opens a file for binary reading and hands it out as a HeldFile, which fills caller buffers with
 * the next bytes and reports how many each call filled.
 */
#include "updater/held_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "updater/texts.hpp"

namespace shell {
namespace {

class StreamHeldFile final : public HeldFile {
 public:
  StreamHeldFile(std::ifstream in, std::filesystem::path path) : in_(std::move(in)), path_(std::move(path)) {}

  // A short count, down to 0, marks the end of the file. Only bad() is an error: reaching the end
  // sets the end and fail bits, not the bad bit.
  Result<std::size_t> read(std::span<std::uint8_t> into) override {
    in_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    if (in_.bad()) return make_error(updater_text::cannot_read(path_.string(), "read error"));
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
  std::filesystem::path path_;
};

}  // namespace

Result<std::unique_ptr<HeldFile>> hold_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(updater_text::cannot_read(path.string(), std::strerror(errno)));
  return std::unique_ptr<HeldFile>(std::make_unique<StreamHeldFile>(std::move(in), path));
}

}  // namespace shell
