/*
 * Turns the printed output of sc query and systemctl show into a ServiceState without running
 * either tool. The systemd reader looks up key=value lines through a helper that scans the text
 * line by line.
 */
#include "service_manager.h"

#include <optional>

namespace qor::updater {
namespace {

// The value of `name=` on a line of its own, without a trailing carriage return.
std::optional<std::string_view> property(std::string_view output, std::string_view name) {
  std::size_t start = 0;
  // The `<=` lets a last line without a trailing newline be read. After it, start becomes size()+1
  // and the loop ends.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The size test and the '=' check keep a longer key such as LoadStateX=… from matching the
    // name.
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == '=') {
      return line.substr(name.size() + 1);
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

ServiceState read_sc_query(std::string_view output) {
  if (output.find("STOPPED") != std::string_view::npos) return ServiceState::stopped;
  if (output.find("SERVICE_NAME") == std::string_view::npos) return ServiceState::missing;
  return ServiceState::other;
}

ServiceState read_systemctl_show(std::string_view output) {
  // A missing property compares unequal to every text, so output without it falls through to
  // other.
  if (property(output, "LoadState") == "not-found") return ServiceState::missing;
  const auto active = property(output, "ActiveState");
  if (active == "inactive" || active == "failed") return ServiceState::stopped;
  return ServiceState::other;
}

}  // namespace qor::updater
