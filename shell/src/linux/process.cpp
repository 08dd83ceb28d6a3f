/*
 * Finds the running program's file and restarts by replacing the process with exec, rolling back
 * to the kept previous bundle when the new program cannot be started. exec_restart captures the
 * executable path found at startup and returns a callback. That callback either logs why no path
 * is known or runs restart_or_roll_back, which returns only after every exec attempt has failed.
 */
#include "linux/process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "linux/argv.hpp"
#include "linux/previous_bundle.hpp"
#include "shell/process.hpp"

namespace shell {
namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// Everything opened by this process (the display, the session bus, pipes) must not leak into
// the new program; marking instead of closing keeps them usable if the exec fails.
void close_on_exec_from(int first) {
  // close_range with CLOSE_RANGE_CLOEXEC marks every descriptor from first upward in one call;
  // where it fails, the loop walks /proc/self/fd instead.
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    if (fd >= first) {
      int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
}

}  // namespace

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("unable to find the running program: " + ec.message());
  std::string text = path.string();
  // The kernel appends " (deleted)" once the file was removed or replaced, so the path no longer
  // names the file that is running.
  if (text.ends_with(kDeletedSuffix)) return make_error("unable to find the running program: it was replaced");
  return path;
}

Result<void> exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = args;
  // With no arguments given, argv[0] is the program's own path.
  if (argv_text.empty()) argv_text.push_back(executable.string());
  std::vector<char*> argv = argv_of(argv_text);

  // Descriptors 0 to 2 stay open, so the new program keeps standard input, output and error.
  close_on_exec_from(3);
  ::execv(executable.c_str(), argv.data());
  return make_error("unable to start " + executable.string() + ": " + std::strerror(errno));
}

void restart_or_roll_back(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          std::string_view log_prefix) {
  auto started = exec_program(executable, args);
  std::cerr << log_prefix << "unable to restart: " << started.error().message << std::endl;
  // A new version that cannot even be started gives way to the one it replaced.
  if (!restore_previous_bundle(executable.parent_path())) return;
  std::cerr << log_prefix << "the previous version is back in place; starting it" << std::endl;
  started = exec_program(executable, args);
  std::cerr << log_prefix << "unable to restart: " << started.error().message << std::endl;
}

RestartFn exec_restart(Result<std::filesystem::path> executable, std::string log_prefix) {
  return [executable, log_prefix](const std::vector<std::string>& args) {
    if (!executable) {
      std::cerr << log_prefix << "unable to restart: " << executable.error().message << std::endl;
      return;
    }
    restart_or_roll_back(executable.value(), args, log_prefix);
  };
}

}  // namespace shell
