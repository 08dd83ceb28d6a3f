/*
 * Turns autostart on, and checks whether it is on, through a desktop entry named after the
 * application identifier in the user's XDG autostart folder. enable writes the entry with an Exec
 * line built by exec_value; is_enabled reads it back, parses Exec with exec_argv and counts it as
 * on only when it names the same executable with exactly the configured launch arguments.
 * set_identity, called by init from the configuration, must come first, since entry_path refuses
 * an empty identifier.
 */
#include <glib.h>

#include <cstdlib>
#include <system_error>

#include "linux/autostart.hpp"
#include "linux/glib_refs.hpp"

namespace shell {

namespace os {

namespace {

constexpr const char* kGroup = "Desktop Entry";

bool needs_quotes(const std::string& arg) {
  if (arg.empty()) return true;
  // Anything the shell or the Exec rules give meaning to is quoted, and so is an empty argument,
  // which would otherwise vanish.
  return arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
}

std::string quoted(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    // Inside double quotes only these four characters take a backslash: the argument a"b is
    // written "a\"b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string percent_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Doubling keeps a literal percent from reading as a field code: "50%" is written "50%%" and
    // expand_percent reads it back as "50%".
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// %% stands for %; any other field code is not something we write.
bool expand_percent(std::string& arg) {
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != '%') {
      out += arg[i];
      continue;
    }
    if (i + 1 < arg.size() && arg[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // A field code such as %f, or a lone trailing %, makes the whole Exec line unreadable, and
    // is_enabled then reports false.
    return false;
  }
  arg = std::move(out);
  return true;
}

}  // namespace

std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The program is always quoted: an installation folder may hold anything.
  std::string line = quoted(program.string());
  for (const auto& arg : args) line += " " + (needs_quotes(arg) ? quoted(arg) : arg);
  return percent_escaped(line);
}

std::vector<std::string> exec_argv(const std::string& exec) {
  gint argc = 0;
  gchar** argv = nullptr;
  // A line the shell rules cannot split gives an empty vector, which is_enabled treats as off.
  if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) return {};
  std::vector<std::string> out;
  for (gint i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (!expand_percent(arg)) {
      g_strfreev(argv);
      return {};
    }
    out.push_back(std::move(arg));
  }
  g_strfreev(argv);
  return out;
}

std::filesystem::path autostart_dir() {
  // Read each time rather than through GLib, which keeps the first value it saw.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Relative values are ignored, falling back to $HOME/.config and then to GLib's home directory.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = home != nullptr && home[0] == '/' ? home : g_get_home_dir();
  return base / ".config" / "autostart";
}

XdgAutostart::XdgAutostart(std::vector<std::string> launch_args, Result<std::filesystem::path> executable)
    : launch_args_(std::move(launch_args)), executable_(std::move(executable)) {}

Result<std::optional<int>> XdgAutostart::init(AppHandle& app) {
  set_identity(app.config().identifier, app.config().product_name);
  return std::optional<int>{};
}

void XdgAutostart::set_identity(std::string identifier, std::string name) {
  identifier_ = std::move(identifier);
  name_ = std::move(name);
}

Result<std::filesystem::path> XdgAutostart::entry_path() const {
  // A slash would place the entry outside the autostart folder, so such an identifier is refused.
  if (identifier_.empty() || identifier_.find('/') != std::string::npos) {
    return make_error("no usable application identifier for the autostart entry");
  }
  return autostart_dir() / (identifier_ + ".desktop");
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return path.error();
  const auto& program = executable_;
  if (!program) return program.error();

  std::error_code fs_error;
  const auto status = std::filesystem::status(path.value(), fs_error);
  // A missing entry is simply off; any other failure to look at the path is an error.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (fs_error) return make_error("unable to look at " + path.value().string() + ": " + fs_error.message());

  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file, path.value().c_str(), G_KEY_FILE_NONE, &error)) {
    g_key_file_free(file);
    // Not readable as an entry: writing a good one over it is the cure.
    if (g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE) ||
        g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_UNKNOWN_ENCODING)) {
      g_error_free(error);
      return false;
    }
    return glib_error("unable to read " + path.value().string(), error);
  }
  auto text = [&](const char* key) {
    gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
    std::string out = value != nullptr ? value : "";
    g_free(value);
    return out;
  };
  const std::string type = text("Type");
  const std::string exec = text("Exec");
  const bool hidden = text("Hidden") == "true";
  const bool switched_off = text("X-GNOME-Autostart-enabled") == "false";
  g_key_file_free(file);
  if (type != "Application" || hidden || switched_off) return false;

  const auto argv = exec_argv(exec);
  if (argv.empty() || !std::filesystem::path(argv[0]).is_absolute()) return false;
  // With the error_code overload, a program that no longer exists compares as not equivalent, so
  // the entry reads as off.
  if (!std::filesystem::equivalent(argv[0], program.value(), fs_error)) return false;
  // Arguments must match in count and order, so an entry with other launch arguments reads as off
  // and enable writes over it.
  return std::vector<std::string>(argv.begin() + 1, argv.end()) == launch_args_;
}

Result<void> XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return path.error();
  const auto& program = executable_;
  if (!program) return program.error();

  std::error_code fs_error;
  std::filesystem::create_directories(path.value().parent_path(), fs_error);
  if (fs_error) {
    return make_error("unable to create " + path.value().parent_path().string() + ": " + fs_error.message());
  }
  GKeyFile* file = g_key_file_new();
  g_key_file_set_string(file, kGroup, "Type", "Application");
  // The entry is built from scratch, so keys added by hand are lost; an empty product name falls
  // back to the identifier.
  g_key_file_set_string(file, kGroup, "Name", name_.empty() ? identifier_.c_str() : name_.c_str());
  g_key_file_set_string(file, kGroup, "Exec", exec_value(program.value(), launch_args_).c_str());
  g_key_file_set_boolean(file, kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(file, kGroup, "NoDisplay", TRUE);
  g_key_file_set_boolean(file, kGroup, "X-GNOME-Autostart-enabled", TRUE);
  GError* error = nullptr;
  // Written to a temporary file and renamed: a crash leaves the old entry or the new one.
  const bool saved = g_key_file_save_to_file(file, path.value().c_str(), &error) != FALSE;
  g_key_file_free(file);
  if (!saved) return glib_error("unable to write " + path.value().string(), error);
  return {};
}

}  // namespace os
}  // namespace shell
