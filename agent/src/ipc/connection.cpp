#include "ipc/connection.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <exception>

#include "ipc/auth_gate.h"
#include "ipc/protocol.h"
#include "service/log.h"

namespace qor::agent::ipc {

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr log::Logger kLog{"qor_agent::ipc"};
constexpr log::Logger kAuthLog{"qor_agent::auth"};
constexpr std::size_t kReadBuffer = 8192;
// How long the agent tries to tell a client why it closes: a client that does not read
// must not keep its connection (and its slot) that way.
constexpr std::chrono::seconds kFarewellLimit{1};
constexpr std::size_t kRefusalsLoggedPerWindow = 5;
constexpr std::chrono::seconds kRefusalWindow{10};

// How a connection ended.
struct Ending {
  Status outcome;                      // success: the client hung up
  std::string_view reply;              // told to the client before the close; may be empty
  std::optional<std::string> warning;  // a WARN line (qor_agent::auth) before the end line
};

Ending failed(Error error) { return Ending{std::move(error), {}, std::nullopt}; }

Ending refused(std::string_view reply, Error error, std::optional<std::string> warning = std::nullopt) {
  return Ending{std::move(error), reply, std::move(warning)};
}

Ending line_too_long() {
  return refused(kLineTooLongRefusal, Error("line over 64 KiB before auth"));
}

asio::awaitable<void> pause(std::chrono::steady_clock::duration length) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  std::error_code cancelled;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
}

// Best effort: the client may be gone or may not read; the close is the outcome anyway.
asio::awaitable<void> tell(ByteStream& stream, std::string_view reply) {
  (void)co_await (stream.write_all(reply) || pause(kFarewellLimit));
}

void log_end(const Ending& end, log::LineBudget& refusals) {
  if (end.outcome || !refusals.admit()) return;
  if (end.warning) kAuthLog.warn("{}", *end.warning);
  kLog.debug("ipc: client session ended: {}", end.outcome.error().to_string());
}

// One admitted connection. Its requests are served by one coroutine; a timer on the same
// executor watches it meanwhile and, when the connection must end (no auth by the
// deadline, the console moved on), records why and cancels the stream's pending read or
// write, which ends the coroutine. A plain timer handler rather than a second coroutine:
// it costs every call nearly nothing.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ByteStream& stream, ConnectionDeps& deps, auth::SessionId session,
             const asio::any_io_executor& executor)
      : stream_(stream), deps_(deps), session_(session), gate_(session, deps.refusals.get()),
        watch_(executor) {}

  // Serves requests until the client hangs up or the connection must end.
  asio::awaitable<Ending> serve();

 private:
  asio::awaitable<Ending> serve_requests();
  asio::awaitable<std::optional<Ending>> serve_line(std::string_view line);
  asio::awaitable<Response> answer(Result<Request>& parsed);
  std::optional<Ending> session_lapsed();

  void watch_after(std::chrono::steady_clock::duration delay);
  void on_watch(const std::error_code& ec);

  ByteStream& stream_;
  ConnectionDeps& deps_;
  auth::SessionId session_;
  AuthGate gate_;
  LineSplitter splitter_;
  std::array<char, kReadBuffer> buffer_{};
  asio::steady_timer watch_;
  std::optional<Ending> ended_by_watch_;
  // Set before serve() returns: from then on the stream and deps may be gone, and a late
  // watch handler (it holds this object alive) must touch nothing but this flag.
  bool finished_ = false;
};

asio::awaitable<Ending> Connection::serve() {
  watch_after(kAuthDeadline);
  Ending end = co_await serve_requests();
  finished_ = true;
  watch_.cancel();
  // After the watch cancelled the stream, what the loop saw is only the echo of that.
  if (ended_by_watch_) co_return std::move(*ended_by_watch_);
  co_return end;
}

void Connection::watch_after(std::chrono::steady_clock::duration delay) {
  watch_.expires_after(delay);
  watch_.async_wait([self = shared_from_this()](const std::error_code& ec) { self->on_watch(ec); });
}

void Connection::on_watch(const std::error_code& ec) {
  if (ec || finished_) return;
  std::optional<Ending> end;
  if (!gate_.is_open()) {
    end = refused(kAuthDeadlineRefusal, Error("no auth within 10 s"));
  } else {
    end = session_lapsed();
  }
  if (!end) {
    watch_after(kSessionRecheckPeriod);
    return;
  }
  ended_by_watch_ = std::move(end);
  stream_.cancel();
}

asio::awaitable<Ending> Connection::serve_requests() {
  try {
    for (;;) {
      auto n = co_await stream_.read_some(buffer_);
      if (ended_by_watch_) co_return Ending{};
      if (!n) co_return failed(std::move(n).error().context("read request"));
      if (*n == 0) break;
      splitter_.feed({buffer_.data(), *n});
      while (auto line = splitter_.next_line()) {
        if (auto end = co_await serve_line(*line)) co_return std::move(*end);
        if (ended_by_watch_) co_return Ending{};
      }
      // Checked as the bytes arrive, so a stranger's endless line is never buffered.
      if (!gate_.is_open() && splitter_.pending_size() > kMaxLineBeforeAuth) co_return line_too_long();
    }
    // A last request without its newline is still answered before the connection ends.
    if (auto tail = splitter_.take_tail()) {
      if (auto end = co_await serve_line(*tail)) co_return std::move(*end);
    }
    co_return Ending{};
  } catch (const std::exception& e) {
    co_return failed(Error(e.what()));
  }
}

asio::awaitable<std::optional<Ending>> Connection::serve_line(std::string_view line) {
  if (!gate_.is_open() && line.size() > kMaxLineBeforeAuth) co_return line_too_long();
  if (!is_valid_utf8(line)) co_return failed(Error("stream did not contain valid UTF-8"));
  auto parsed = parse_request(line);
  if (!parsed) co_return std::nullopt;  // a blank line: no request, no answer
  if (auto lapsed = session_lapsed()) co_return lapsed;
  const Response response = co_await answer(*parsed);
  // The console moved on while the request ran: the refusal replaces its answer.
  if (ended_by_watch_) co_return std::nullopt;
  std::string bytes = render_response(response);
  bytes.push_back('\n');
  if (Status written = co_await stream_.write_all(bytes); !written) {
    co_return failed(std::move(written).error().context("write response"));
  }
  co_return std::nullopt;
}

asio::awaitable<Response> Connection::answer(Result<Request>& parsed) {
  if (!parsed.ok()) co_return Response::failure(std::nullopt, "invalid json: " + parsed.error().to_string());
  Request& request = parsed.value();
  MethodOutcome outcome;
  if (request.method == "auth") {
    outcome = gate_.authenticate(request.params, *deps_.handles.tokens);
  } else if (!gate_.is_open()) {
    outcome = MethodOutcome::fail(kUnauthorized);
  } else {
    outcome = co_await deps_.dispatcher->dispatch(request, deps_.handles);
  }
  if (outcome.result) co_return Response::success(std::move(request.id), std::move(*outcome.result));
  co_return Response::failure(std::move(request.id), std::move(outcome.error));
}

std::optional<Ending> Connection::session_lapsed() {
  SessionCheck check = recheck_session(*deps_.sessions, session_);
  if (check.session) return std::nullopt;
  return refused(kSessionRefusal, std::move(check.session).error(), std::move(check.warning));
}

}  // namespace

std::shared_ptr<log::LineBudget> make_refusal_budget() {
  return std::make_shared<log::LineBudget>(
      kRefusalsLoggedPerWindow, kRefusalWindow, [](std::uint64_t count, std::chrono::seconds within) {
        kLog.warn("ipc: {} more refused or failed connections and bad tokens in the last {} s", count,
                  within.count());
      });
}

SessionCheck recheck_session(auth::SessionProvider& sessions, auth::SessionId client) {
  const auto console = sessions.console_session();
  if (!console) return {Error("no active console session — refusing connection"), std::nullopt};
  if (client != *console) {
    return {Error(fmt::format("client session {} != active console session {}", client, *console)),
            fmt::format("rejecting pipe client: session={} active_console={}", client, *console)};
  }
  return {*console, std::nullopt};
}

SessionCheck check_session(auth::SessionProvider& sessions, const auth::PeerIdentity& peer) {
  auto client = sessions.session_of(peer);
  if (!client) return {std::move(client).error(), std::nullopt};
  return recheck_session(sessions, *client);
}

asio::awaitable<Status> serve_connection(ByteStream& stream, auth::PeerIdentity peer,
                                         ConnectionDeps deps) {
  Ending end;
  SessionCheck check = check_session(*deps.sessions, peer);
  if (!check.session) {
    // Refused before a byte is read.
    end = refused(kSessionRefusal, std::move(check.session).error(), std::move(check.warning));
  } else {
    const auto executor = co_await asio::this_coro::executor;
    auto connection = std::make_shared<Connection>(stream, deps, *check.session, executor);
    end = co_await connection->serve();
  }
  if (!end.reply.empty()) co_await tell(stream, end.reply);
  // Logged before the client sees the connection close.
  log_end(end, *deps.refusals);
  stream.close();
  co_return std::move(end.outcome);
}

}  // namespace qor::agent::ipc
