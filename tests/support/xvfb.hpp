#pragma once
// A private X server (a real Xvfb) for one test, on a display number nobody uses; DISPLAY
// points at it while it lives.

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/eventually.hpp"

namespace testing_support {

class PrivateDisplay {
 public:
  PrivateDisplay() {
    int n = 300 + static_cast<int>(g_random_int_range(0, 400));
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      ++n;
    }
    name_ = ":" + std::to_string(n);
    GError* error = nullptr;
    const char* argv[] = {"Xvfb", name_.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    server_ = g_subprocess_newv(
        argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
        &error);
    if (server_ == nullptr) throw std::runtime_error(std::string("Xvfb: ") + error->message);
    const auto socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!testing_support::eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(20))) {
      throw std::runtime_error("Xvfb did not start");
    }
    g_setenv("DISPLAY", name_.c_str(), TRUE);
    g_setenv("GDK_BACKEND", "x11", TRUE);
    g_unsetenv("WAYLAND_DISPLAY");
  }
  ~PrivateDisplay() {
    g_subprocess_force_exit(server_);
    g_subprocess_wait(server_, nullptr, nullptr);
    g_object_unref(server_);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  GSubprocess* server_ = nullptr;
  std::string name_;
};

}  // namespace testing_support
