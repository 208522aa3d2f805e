// Maps method names to handlers. Each group of methods registers itself from its own
// file (see methods.h); the table in dispatch_table.cpp lists the groups.
#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ipc/handles.h"
#include "ipc/protocol.h"

namespace qor::agent::ipc {

// A method's answer: a result value, or the error text for the response.
struct MethodOutcome {
  std::optional<Json> result;
  std::string error;

  static MethodOutcome ok(Json value) { return {std::move(value), {}}; }
  static MethodOutcome fail(std::string text) { return {std::nullopt, std::move(text)}; }
};

// `params` is the request's params (null when absent); each method reads only its keys.
using MethodHandler = std::function<asio::awaitable<MethodOutcome>(const Json& params, AgentHandles& handles)>;

class Dispatcher {
 public:
  void add(std::string method, MethodHandler handler);
  // Runs the method; a name not in the table answers "unknown method: {name}".
  asio::awaitable<MethodOutcome> dispatch(const Request& request, AgentHandles& handles) const;

 private:
  std::map<std::string, MethodHandler, std::less<>> methods_;
};

// The complete method table of this build.
Dispatcher make_dispatcher();

}  // namespace qor::agent::ipc
