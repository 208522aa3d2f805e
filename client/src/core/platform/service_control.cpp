#include "core/platform/service_control.h"

#include "core/platform/text.h"

namespace qor::client::platform {

namespace {
constexpr int kServiceAlreadyRunning = 1056;

ServiceStartOutcome refusedUnless(bool started, int exitCode, const std::string& errorOutput) {
  if (started) return {};
  return {ServiceStartOutcome::Kind::refused, exitCode, trimmed(errorOutput)};
}
}  // namespace

bool scQueryMeansInstalled(int exitCode) { return exitCode == 0; }

ServiceStartOutcome scStartOutcome(int exitCode, const std::string& errorOutput) {
  return refusedUnless(exitCode == 0 || exitCode == kServiceAlreadyRunning, exitCode, errorOutput);
}

bool systemctlListMeansInstalled(int exitCode) { return exitCode == 0; }

ServiceStartOutcome systemctlStartOutcome(int exitCode, const std::string& errorOutput) {
  return refusedUnless(exitCode == 0, exitCode, errorOutput);
}

}  // namespace qor::client::platform
