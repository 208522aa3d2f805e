// systemd through /usr/bin/systemctl. The unit is named like the service
// ("qor-agent" → qor-agent.service).
#include "service_manager.h"
#include "system_command.h"

namespace qor::updater {
namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";

// Each call runs systemctl by its full path and fails only when run_system_command fails, never on
// systemctl's own exit status.
class SystemdServiceManager final : public ServiceManager {
 public:
  Status stop(const std::string& service) override { return run({"stop", service}); }
  Result<ServiceState> query(const std::string& service) override {
    // These two properties are what read_systemctl_show needs: LoadState to tell a missing unit,
    // ActiveState to tell a stopped one.
    auto out = run_system_command(kSystemctl, {"show", "--property=LoadState,ActiveState", service});
    if (!out) return std::move(out).error();
    return read_systemctl_show(*out);
  }
  Status start(const std::string& service) override { return run({"start", service}); }

 private:
  // Output is dropped, so a stop or start that systemctl refuses still returns success.
  static Status run(const std::vector<std::string>& args) {
    auto out = run_system_command(kSystemctl, args);
    if (!out) return std::move(out).error();
    return {};
  }
};

}  // namespace

std::unique_ptr<ServiceManager> make_system_service_manager() {
  return std::make_unique<SystemdServiceManager>();
}

}  // namespace qor::updater
