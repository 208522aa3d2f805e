#include "ipc/listener.h"

#include "service/log.h"

namespace qor::agent::ipc {

void log_connection_end(const Status& outcome) {
  constexpr log::Logger kLog{"qor_agent::ipc"};
  if (!outcome) kLog.debug("ipc: client session ended: {}", outcome.error().to_string());
}

}  // namespace qor::agent::ipc
