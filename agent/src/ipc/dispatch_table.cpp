#include "ipc/methods.h"

namespace qor::agent::ipc {

Dispatcher make_dispatcher() {
  Dispatcher dispatcher;
  register_core_methods(dispatcher);
  register_engine_methods(dispatcher);
  register_kill_switch_methods(dispatcher);
  register_update_methods(dispatcher);
  return dispatcher;
}

}  // namespace qor::agent::ipc
