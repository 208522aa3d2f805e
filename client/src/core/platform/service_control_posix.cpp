#include "core/platform/service_control.h"

#include "core/platform/process_runner.h"

namespace qor::client::platform {

namespace {

constexpr const char* kUnit = "qor-agent.service";
// `systemctl status` exits 4 when no such unit exists; 0 (running) and 3 (stopped) both
// mean the unit is there, like `sc.exe query` succeeding for a stopped service.
constexpr int kNoSuchUnit = 4;

class SystemctlServiceControl final : public ServiceControl {
 public:
  bool isServiceInstalled() override {
    const auto result = runProcess("systemctl", {"status", "--no-pager", kUnit});
    return result && result->exitCode != kNoSuchUnit;
  }

  ServiceStartOutcome startService() override {
    const auto result = runProcess("systemctl", {"start", kUnit});
    if (!result) return {ServiceStartOutcome::Kind::spawnFailed, 0, result.error().to_string()};
    // systemctl start succeeds for a unit that is already running.
    if (result->exitCode == 0) return {};
    return {ServiceStartOutcome::Kind::refused, result->exitCode, trimmed(result->err)};
  }

  std::string toolName() const override { return "systemctl"; }
};

}  // namespace

std::shared_ptr<ServiceControl> makeSystemServiceControl() {
  return std::make_shared<SystemctlServiceControl>();
}

}  // namespace qor::client::platform
