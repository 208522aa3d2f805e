// The agent's pipe as a stranger sees it: bytes framed into lines, each line checked,
// parsed and answered in the connection's order (the 64 KiB limit before `auth`, strict
// UTF-8, blank lines skipped, `auth` through the gate, every other method refused until
// the gate opens, then the dispatcher). The token is known to the corpus so the fuzzer
// also reaches the dispatcher behind the gate; its methods here are harmless ones, since
// the agent's own drive the engine and the firewall.
//
// Promises checked: no input crashes or leaks; every answer is one JSON object on one
// line, with "ok" false unless the method ran; no method runs before `auth` succeeds.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "auth/token_store.h"
#include "fuzz_check.h"
#include "ipc/auth_gate.h"
#include "ipc/dispatcher.h"
#include "ipc/protocol.h"
#include "service/log_budget.h"

namespace {

using namespace qor::agent;
using qor::fuzz::expect;

constexpr auth::SessionId kSession = 1000;
constexpr std::size_t kReadPiece = 8192;
constexpr std::size_t kMaxLineBeforeAuth = 64 * 1024;

struct Agent {
  auth::TokenStore tokens;
  ipc::Dispatcher dispatcher;
  ipc::AgentHandles handles;
  log::LineBudget refusals{5, std::chrono::seconds(10), [](std::uint64_t, std::chrono::seconds) {}};
  asio::io_context io;

  Agent() {
    tokens.insert(kSession, "fuzz-session-token");
    dispatcher.add("ping", [](const ipc::Json&, ipc::AgentHandles&) -> asio::awaitable<ipc::MethodOutcome> {
      co_return ipc::MethodOutcome::ok("pong");
    });
    // Answers with its params, so any value the parser lets through is rendered back.
    dispatcher.add("echo", [](const ipc::Json& params, ipc::AgentHandles&) -> asio::awaitable<ipc::MethodOutcome> {
      co_return ipc::MethodOutcome::ok(params);
    });
  }

  ipc::MethodOutcome dispatch(const ipc::Request& request) {
    ipc::MethodOutcome outcome;
    asio::co_spawn(io, dispatcher.dispatch(request, handles), [&outcome](std::exception_ptr e, ipc::MethodOutcome o) {
      expect(!e, "a dispatch completes without an exception");
      outcome = std::move(o);
    });
    io.run();
    io.restart();
    return outcome;
  }
};

Agent& agent() {
  static Agent instance;
  return instance;
}

// One line answered as the connection answers it; false when the connection would end.
bool serve_line(ipc::AuthGate& gate, std::string_view line) {
  if (!gate.is_open() && line.size() > kMaxLineBeforeAuth) return false;
  if (!ipc::is_valid_utf8(line)) return false;
  auto parsed = ipc::parse_request(line);
  if (!parsed) return true;
  ipc::Response response;
  if (!parsed->ok()) {
    response = ipc::Response::failure(std::nullopt, "invalid json: " + parsed->error().to_string());
  } else {
    ipc::Request& request = parsed->value();
    ipc::MethodOutcome outcome;
    if (request.method == "auth") {
      outcome = gate.authenticate(request.params, agent().tokens);
    } else if (!gate.is_open()) {
      outcome = ipc::MethodOutcome::fail(ipc::kUnauthorized);
    } else {
      outcome = agent().dispatch(request);
    }
    response = outcome.result ? ipc::Response::success(std::move(request.id), std::move(*outcome.result))
                              : ipc::Response::failure(std::move(request.id), std::move(outcome.error));
  }
  const std::string rendered = ipc::render_response(response);
  expect(rendered.find('\n') == std::string::npos, "an answer is one line");
  auto reread = qor::json::parse(rendered);
  expect(reread.ok() && reread->is_object(), "an answer is a JSON object");
  expect(reread->value("ok", !response.ok) == response.ok, "an answer carries its outcome");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ipc::AuthGate gate(kSession, &agent().refusals);
  ipc::LineSplitter splitter;
  for (std::size_t at = 0; at < bytes.size(); at += kReadPiece) {
    splitter.feed(bytes.substr(at, kReadPiece));
    while (auto line = splitter.next_line()) {
      if (!serve_line(gate, *line)) return 0;
    }
    if (!gate.is_open() && splitter.pending_size() > kMaxLineBeforeAuth) return 0;
  }
  if (auto tail = splitter.take_tail()) (void)serve_line(gate, *tail);
  return 0;
}
