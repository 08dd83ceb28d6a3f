#pragma once
// One running copy per user session: a second start hands its arguments to the running copy
// and ends with status 0 before any later facility is initialised.

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell {

class SingleInstance : public Facility {
 public:
  using HandoverFn = std::function<void(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

  explicit SingleInstance(HandoverFn on_handover) : on_handover_(std::move(on_handover)) {}

  std::string name() const override { return "single-instance"; }
  Result<std::optional<int>> init(AppHandle& app) override;
  void on_handover(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) override;

 private:
  HandoverFn on_handover_;
};

}  // namespace shell
