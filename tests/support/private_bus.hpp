#pragma once
// A private D-Bus session bus (a real dbus-daemon) for one test, and helpers to drive the
// default main context while waiting for it. Everything runs on the test's thread: calls are
// made asynchronously and the context is iterated until the answer is in, so that objects
// exported by the same thread can answer.

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/eventually.hpp"

namespace testing_support {

class PrivateBus {
 public:
  // With `service_dir`, the bus starts the services described there on demand, and only those.
  explicit PrivateBus(const std::string& service_dir = "") {
    GError* error = nullptr;
    std::string config_option = "--session";
    if (!service_dir.empty()) {
      gchar* config = nullptr;
      const gint fd = g_file_open_tmp("private-bus-XXXXXX.conf", &config, &error);
      if (fd < 0) throw std::runtime_error(std::string("bus configuration: ") + error->message);
      close(fd);
      config_file_ = config;
      g_free(config);
      const std::string text = "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><servicedir>" +
                               service_dir +
                               "</servicedir><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
      if (!g_file_set_contents(config_file_.c_str(), text.c_str(), -1, &error)) {
        throw std::runtime_error(std::string("bus configuration: ") + error->message);
      }
      config_option = "--config-file=" + config_file_;
    }
    const char* argv[] = {"dbus-daemon", config_option.c_str(), "--nofork", "--nopidfile", "--print-address=1", nullptr};
    daemon_ = g_subprocess_newv(
        argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
    if (daemon_ == nullptr) throw std::runtime_error(std::string("dbus-daemon: ") + error->message);
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
    g_object_unref(out);
    if (line == nullptr) throw std::runtime_error("dbus-daemon printed no address");
    address_ = line;
    g_free(line);
  }
  ~PrivateBus() {
    g_subprocess_force_exit(daemon_);
    g_subprocess_wait(daemon_, nullptr, nullptr);
    g_object_unref(daemon_);
    if (!config_file_.empty()) g_unlink(config_file_.c_str());
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

  // A new connection of its own (a peer with its own unique name). The caller unrefs it.
  GDBusConnection* connect() const {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (c == nullptr) throw std::runtime_error(std::string("connect: ") + error->message);
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
  }

 private:
  GSubprocess* daemon_ = nullptr;
  std::string address_;
  std::string config_file_;
};

// Iterates the default main context until pred() holds; false when `limit` passed first
// (a hang guard, not a speed check).
inline bool spin_until(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
  return eventually(
      [&] {
        if (pred()) return true;
        g_main_context_iteration(nullptr, FALSE);
        return pred();
      },
      limit, std::chrono::milliseconds(1));
}

struct CallOutcome {
  GVariant* value = nullptr;  // owned; null on error
  std::string error;          // D-Bus error name and message
};

// A method call answered while the default context goes on being iterated.
inline CallOutcome call(GDBusConnection* connection, const char* destination, const char* path,
                        const char* interface, const char* method, GVariant* parameters) {
  struct State {
    bool done = false;
    CallOutcome outcome;
  } state;
  g_dbus_connection_call(
      connection, destination, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer user_data) {
        auto* s = static_cast<State*>(user_data);
        GError* error = nullptr;
        s->outcome.value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr) {
          gchar* name = g_dbus_error_get_remote_error(error);
          s->outcome.error = std::string(name != nullptr ? name : "") + ": " + error->message;
          g_free(name);
          g_error_free(error);
        }
        s->done = true;
      },
      &state);
  spin_until([&] { return state.done; });
  return state.outcome;
}

}  // namespace testing_support
