#include <exception>

#include "ipc/methods.h"

namespace qor::agent::ipc {

namespace {

// Answers at once: the job itself runs on the update service's own worker thread.
asio::awaitable<MethodOutcome> update_apply(const Json& params, AgentHandles& handles) {
  auto accepted = handles.update->apply(params);
  if (!accepted) co_return MethodOutcome::fail(accepted.error().to_string());
  co_return MethodOutcome::ok(std::move(*accepted));
}

asio::awaitable<MethodOutcome> update_status(const Json&, AgentHandles& handles) {
  Json view;
  try {
    view = Json(update::to_json(handles.update->status()));
  } catch (const std::exception& e) {
    co_return MethodOutcome::fail(std::string("serialize update status: ") + e.what());
  }
  co_return MethodOutcome::ok(std::move(view));
}

}  // namespace

void register_update_methods(Dispatcher& dispatcher) {
  dispatcher.add("update.apply", update_apply);
  dispatcher.add("update.status", update_status);
}

}  // namespace qor::agent::ipc
