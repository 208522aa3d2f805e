#include "core/platform/service_control.h"

#include <windows.h>

#include "core/platform/process_runner.h"
#include "win_text.h"

namespace qor::client::platform {

namespace {

constexpr const char* kService = "qor-agent";

// sc.exe from the system folder, never whatever a search of the current folder finds.
std::string scExePath() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return R"(C:\Windows\System32\sc.exe)";
  return win::to_utf8(std::wstring(folder, length)) + R"(\sc.exe)";
}

class ScExeServiceControl final : public ServiceControl {
 public:
  bool isServiceInstalled() override {
    const auto result = runProcess(scExePath(), {"query", kService});
    return result && scQueryMeansInstalled(result->exitCode);
  }

  ServiceStartOutcome startService() override {
    const auto result = runProcess(scExePath(), {"start", kService});
    if (!result) return {ServiceStartOutcome::Kind::spawnFailed, 0, result.error().to_string()};
    return scStartOutcome(result->exitCode, result->err);
  }

  std::string toolName() const override { return "sc.exe"; }
};

}  // namespace

std::shared_ptr<ServiceControl> makeSystemServiceControl() {
  return std::make_shared<ScExeServiceControl>();
}

}  // namespace qor::client::platform
