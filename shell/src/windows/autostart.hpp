#pragma once
// Start at login on Windows: a value named after the product under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holding the program's quoted path and the
// launch arguments.

#include <filesystem>
#include <string>
#include <vector>

#include "shell/autostart.hpp"

namespace shell::os {

class RunKeyAutostart final : public Autostart {
 public:
  // `executable`: the running program read at start, empty when it could not be read.
  // `run_key` empty: the user's Run key.
  RunKeyAutostart(std::vector<std::string> launch_args, std::filesystem::path executable,
                  std::wstring run_key = {});

  Result<std::optional<int>> init(AppHandle& app) override;
  Result<bool> is_enabled() override;
  Result<void> enable() override;

  void set_value_name(std::string name) { value_name_ = std::move(name); }
  // The command a login runs: "<exe>" followed by the quoted launch arguments.
  Result<std::wstring> command() const;

 private:
  std::vector<std::string> launch_args_;
  std::filesystem::path executable_;
  std::wstring run_key_;
  std::string value_name_;
};

}  // namespace shell::os
