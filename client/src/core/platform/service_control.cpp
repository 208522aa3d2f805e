#include "core/platform/service_control.h"

namespace qor::client::platform {

std::string trimmed(const std::string& text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

namespace {
constexpr int kServiceAlreadyRunning = 1056;
constexpr int kNoSuchUnit = 4;

ServiceStartOutcome refusedUnless(bool started, int exitCode, const std::string& errorOutput) {
  if (started) return {};
  return {ServiceStartOutcome::Kind::refused, exitCode, trimmed(errorOutput)};
}
}  // namespace

bool scQueryMeansInstalled(int exitCode) { return exitCode == 0; }

ServiceStartOutcome scStartOutcome(int exitCode, const std::string& errorOutput) {
  return refusedUnless(exitCode == 0 || exitCode == kServiceAlreadyRunning, exitCode, errorOutput);
}

bool systemctlStatusMeansInstalled(int exitCode) { return exitCode != kNoSuchUnit; }

ServiceStartOutcome systemctlStartOutcome(int exitCode, const std::string& errorOutput) {
  return refusedUnless(exitCode == 0, exitCode, errorOutput);
}

}  // namespace qor::client::platform
