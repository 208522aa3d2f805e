// Asking the system's service manager about the agent's service: is it installed, start
// it. Behind an interface so tests can script a missing or failing service. Calls block
// (they run a system tool); the client makes them from a worker thread.
#pragma once

#include <memory>
#include <string>

namespace qor::client::platform {

struct ServiceStartOutcome {
  enum class Kind { started, refused, spawnFailed };
  Kind kind = Kind::started;
  int exitCode = 0;    // the tool's exit code when refused
  std::string detail;  // refused: the tool's trimmed standard error; spawnFailed: why
};

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // False also when the tool cannot be run.
  virtual bool isServiceInstalled() = 0;
  virtual ServiceStartOutcome startService() = 0;
  // The tool's name as log lines print it ("sc.exe", "systemctl").
  virtual std::string toolName() const = 0;
};

// The service `qor-agent` through sc.exe on Windows, systemctl on Linux.
std::shared_ptr<ServiceControl> makeSystemServiceControl();

// How each system's tool reports its outcome, kept apart from running it so the rules
// for both systems are checked on any of them.
// sc.exe: `query` exits 0 for an installed service; `start` exits 0, or 1056
// (ERROR_SERVICE_ALREADY_RUNNING) when there is nothing to do.
bool scQueryMeansInstalled(int exitCode);
ServiceStartOutcome scStartOutcome(int exitCode, const std::string& errorOutput);
// systemctl: `list-unit-files UNIT` exits 0 when systemd knows the unit's file and 1
// when it lists none; it reads the unit folders itself, so it answers also where
// systemd is not running. `start` exits 0 also for a unit that already runs.
bool systemctlListMeansInstalled(int exitCode);
ServiceStartOutcome systemctlStartOutcome(int exitCode, const std::string& errorOutput);

}  // namespace qor::client::platform
