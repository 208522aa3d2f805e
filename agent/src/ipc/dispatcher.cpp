#include "ipc/dispatcher.h"

namespace qor::agent::ipc {

void Dispatcher::add(std::string method, MethodHandler handler) {
  methods_.insert_or_assign(std::move(method), std::move(handler));
}

asio::awaitable<MethodOutcome> Dispatcher::dispatch(const Request& request,
                                                    AgentHandles& handles) const {
  auto it = methods_.find(request.method);
  if (it == methods_.end()) co_return MethodOutcome::fail("unknown method: " + request.method);
  co_return co_await it->second(request.params, handles);
}

}  // namespace qor::agent::ipc
