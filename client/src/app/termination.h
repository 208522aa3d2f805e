// A request from outside to end the app (SIGTERM, SIGINT, SIGHUP on Linux: the session
// ending, a script stopping it), delivered on the event loop so the app can disconnect
// the VPN before it goes. One file per operating system.
#pragma once

#include <functional>

namespace qor::app {

// Calls `handler` on the event loop for each such request. Once per process.
void onTerminationRequest(std::function<void()> handler);

}  // namespace qor::app
