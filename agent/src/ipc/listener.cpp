#include "ipc/listener.h"

#include "service/log.h"

namespace qor::agent::ipc {

void connection_task_ended(std::exception_ptr thrown) {
  constexpr log::Logger kLog{"qor_agent::ipc"};
  if (!thrown) return;
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    kLog.debug("ipc: client session ended: {}", e.what());
  } catch (...) {
    kLog.debug("ipc: client session ended: unknown exception");
  }
}

}  // namespace qor::agent::ipc
