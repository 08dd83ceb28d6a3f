#pragma once
// A private X server (a real Xvfb) for one test, on a display number nobody uses; DISPLAY
// points at it while it lives.

#include <gio/gio.h>
#include <glib.h>

#include <stdexcept>
#include <string>

namespace testing_support {

class PrivateDisplay {
 public:
  PrivateDisplay() {
    GError* error = nullptr;
    // Xvfb picks a free number itself and writes it once it listens: two tests starting at
    // once never pick the same one.
    const char* argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    server_ = g_subprocess_newv(
        argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
    if (server_ == nullptr) throw std::runtime_error(std::string("Xvfb: ") + error->message);
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(server_));
    g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(out), FALSE);
    char* number = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);  // nullptr: it ended
    g_object_unref(out);
    if (number == nullptr || *number == '\0') {
      g_free(number);
      g_subprocess_force_exit(server_);
      g_object_unref(server_);
      throw std::runtime_error("Xvfb did not start");
    }
    name_ = std::string(":") + number;
    g_free(number);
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
