// The service control manager through %SystemRoot%\System32\sc.exe.
#include "child_process.h"
#include "service_manager.h"
#include "system_command.h"

namespace qor::updater {
namespace {

// The sc.exe path is built from SystemRoot, or from C:\Windows when that gives no value, so the
// tool is always run by full path and never looked up on PATH.
std::filesystem::path sc_exe() {
  const auto root = process::env_path("SystemRoot").value_or(std::filesystem::path(L"C:\\Windows"));
  return root / L"System32" / L"sc.exe";
}

class ScServiceManager final : public ServiceManager {
 public:
  Status stop(const std::string& service) override { return run({"stop", service}); }
  Result<ServiceState> query(const std::string& service) override {
    auto out = run_system_command(sc_exe(), {"query", service});
    if (!out) return std::move(out).error();
    return read_sc_query(*out);
  }
  Status start(const std::string& service) override { return run({"start", service}); }

 private:
  // sc's printed answer, including any error text it reports, is dropped here, so a stop or start
  // that sc refuses still returns success.
  static Status run(const std::vector<std::string>& args) {
    auto out = run_system_command(sc_exe(), args);
    if (!out) return std::move(out).error();
    return {};
  }
};

}  // namespace

std::unique_ptr<ServiceManager> make_system_service_manager() { return std::make_unique<ScServiceManager>(); }

}  // namespace qor::updater
