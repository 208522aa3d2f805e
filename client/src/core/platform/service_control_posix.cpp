#include "core/platform/service_control.h"

#include "core/platform/process_runner.h"

namespace qor::client::platform {

namespace {

constexpr const char* kUnit = "qor-agent.service";

class SystemctlServiceControl final : public ServiceControl {
 public:
  bool isServiceInstalled() override {
    const auto result = runProcess("systemctl", {"list-unit-files", "--no-pager", "--no-legend", kUnit});
    return result && systemctlListMeansInstalled(result->exitCode);
  }

  ServiceStartOutcome startService() override {
    const auto result = runProcess("systemctl", {"start", kUnit});
    if (!result) return {ServiceStartOutcome::Kind::spawnFailed, 0, result.error().to_string()};
    return systemctlStartOutcome(result->exitCode, result->err);
  }

  std::string toolName() const override { return "systemctl"; }
};

}  // namespace

std::shared_ptr<ServiceControl> makeSystemServiceControl() {
  return std::make_shared<SystemctlServiceControl>();
}

}  // namespace qor::client::platform
