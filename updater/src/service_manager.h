// Stopping, watching and starting the agent's service. Windows asks the service control
// manager through sc.exe; Linux asks systemd through systemctl. Reading the tools'
// answers is pure and lives apart from running them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error.h"

namespace qor::updater {

enum class ServiceState {
  stopped,
  missing,  // no such service is installed
  other,    // running, starting, stopping: anything the wait goes on for
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Asks the service to stop; does not wait.
  virtual Status stop(const std::string& service) = 0;
  // Fails only when the tool cannot be run.
  virtual Result<ServiceState> query(const std::string& service) = 0;
  virtual Status start(const std::string& service) = 0;
};

// `sc query`: "STOPPED" anywhere means stopped; without "SERVICE_NAME" the service does
// not exist (sc prints an error instead of the status block).
ServiceState read_sc_query(std::string_view output);

// `systemctl show --property=LoadState,ActiveState`: LoadState=not-found is a missing
// unit; ActiveState inactive or failed is stopped.
ServiceState read_systemctl_show(std::string_view output);

std::unique_ptr<ServiceManager> make_system_service_manager();

}  // namespace qor::updater
