// One registration function per group of methods, each in its own file. `auth` is not
// here: the connection loop answers it, since it changes the connection itself.
#pragma once

#include "ipc/dispatcher.h"

namespace qor::agent::ipc {

// ping, version, state (methods_core.cpp)
void register_core_methods(Dispatcher& dispatcher);
// connect, disconnect, logs (methods_engine.cpp)
void register_engine_methods(Dispatcher& dispatcher);
// kill_switch_engage, kill_switch_disengage, kill_switch_status (methods_kill_switch.cpp)
void register_kill_switch_methods(Dispatcher& dispatcher);
// update.apply, update.status (methods_update.cpp)
void register_update_methods(Dispatcher& dispatcher);

}  // namespace qor::agent::ipc
