/*
 * Claims the single instance through the platform: a claim error is returned, a handed-over run
 * answers 0, any other role nothing; handovers reach the optional callback.
 */
#include "shell/single_instance.hpp"

namespace shell {

Result<std::optional<int>> SingleInstance::init(AppHandle& app) {
  auto role = app.platform().claim_single_instance(app.args());
  if (!role) return role.error();
  if (role.value() == InstanceRole::HandedOver) return std::optional<int>(0);
  return std::optional<int>();
}

void SingleInstance::on_handover(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) {
  if (on_handover_) on_handover_(app, args, cwd);
}

}  // namespace shell
