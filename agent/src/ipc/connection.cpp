#include "ipc/connection.h"

#include <array>

#include "ipc/auth_gate.h"
#include "ipc/protocol.h"
#include "service/log.h"

namespace qor::agent::ipc {

namespace {

constexpr log::Logger kAuthLog{"qor_agent::auth"};
constexpr std::size_t kReadBuffer = 8192;

// Answers one request line; nullopt for a blank line, which gets no response.
asio::awaitable<std::optional<Response>> answer(std::string_view line, AuthGate& gate,
                                                ConnectionDeps& deps) {
  auto parsed = parse_request(line);
  if (!parsed) co_return std::nullopt;
  if (!parsed->ok()) co_return Response::failure(std::nullopt, "invalid json: " + parsed->error().to_string());
  Request& request = parsed->value();
  MethodOutcome outcome;
  if (request.method == "auth") {
    outcome = gate.authenticate(request.params, *deps.handles.tokens);
  } else if (!gate.is_open()) {
    outcome = MethodOutcome::fail(kUnauthorized);
  } else {
    outcome = co_await deps.dispatcher->dispatch(request, deps.handles);
  }
  if (outcome.result) co_return Response::success(std::move(request.id), std::move(*outcome.result));
  co_return Response::failure(std::move(request.id), std::move(outcome.error));
}

asio::awaitable<Status> serve_line(ByteStream& stream, std::string_view line, AuthGate& gate,
                                   ConnectionDeps& deps) {
  if (!is_valid_utf8(line)) co_return Error("stream did not contain valid UTF-8");
  auto response = co_await answer(line, gate, deps);
  if (!response) co_return Status{};
  std::string bytes = render_response(*response);
  bytes.push_back('\n');
  co_return (co_await stream.write_all(bytes)).context("write response");
}

}  // namespace

Result<auth::SessionId> check_session(auth::SessionProvider& sessions, const auth::PeerIdentity& peer) {
  auto client = sessions.session_of(peer);
  if (!client) return std::move(client).error();
  const auto console = sessions.console_session();
  if (!console) return Error("no active console session — refusing connection");
  if (*client != *console) {
    kAuthLog.warn("rejecting pipe client: session={} active_console={}", *client, *console);
    return Error(fmt::format("client session {} != active console session {}", *client, *console));
  }
  return *console;
}

asio::awaitable<Status> serve_connection(ByteStream& stream, auth::PeerIdentity peer,
                                         ConnectionDeps deps) {
  auto session = check_session(*deps.sessions, peer);
  if (!session) {
    // Best effort: the client may already be gone, and the refusal is the outcome anyway.
    (void)co_await stream.write_all(kSessionRefusal);
    stream.close();
    co_return std::move(session).error();
  }
  AuthGate gate(*session);
  LineSplitter splitter;
  std::array<char, kReadBuffer> buffer{};
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n) co_return std::move(n).error().context("read request");
    if (*n == 0) break;
    splitter.feed({buffer.data(), *n});
    while (auto line = splitter.next_line()) {
      if (Status st = co_await serve_line(stream, *line, gate, deps); !st) co_return st;
    }
  }
  // A last request without its newline is still answered before the connection ends.
  if (auto tail = splitter.take_tail()) co_return co_await serve_line(stream, *tail, gate, deps);
  co_return Status{};
}

}  // namespace qor::agent::ipc
