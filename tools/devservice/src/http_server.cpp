/*
 * Runs the TCP side of the service on an asio io_context. listen binds a loopback-only acceptor,
 * start spawns the accept loop, and each accepted socket gets its own detached serve coroutine.
 * serve keeps a byte buffer and feeds it to parseRequest until a whole request is there. It then
 * hands the request to ApiService::handle and writes the reply framed by frameResponse or
 * frameStreamHead. Every connection shares the one ApiService owned by HttpServer, so that object
 * must outlive the running io_context.
 */
#include "http_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>

#include "request_parser.h"

namespace qor::devservice {
using asio::ip::tcp;

namespace {

// Writes the whole string or stops at the first error, which is reported through ec rather than
// thrown. The bytes must stay alive until the write finishes, which the awaiting caller ensures.
asio::awaitable<void> writeAll(tcp::socket& socket, const std::string& bytes, std::error_code& ec) {
  co_await asio::async_write(socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
}

// One connection: requests in order (HTTP/1.1 keep-alive), until either side closes.
asio::awaitable<void> serve(tcp::socket socket, ApiService& service) {
  std::string buffer;
  std::array<char, 8192> chunk{};
  std::error_code ec;
  for (;;) {
    // Parsing restarts on the whole buffer every turn; a NeedMore result reads at most 8192 more
    // bytes before trying again.
    ParseResult parsed = parseRequest(buffer);
    if (std::holds_alternative<NeedMore>(parsed)) {
      std::size_t n = co_await socket.async_read_some(asio::buffer(chunk),
                                                      asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;  // peer closed or reset: nothing to answer
      buffer.append(chunk.data(), n);
      continue;
    }
    // A refused request gets one JSON error with Connection: close, and the connection ends; any
    // unread rest of the buffer is abandoned.
    if (auto* refused = std::get_if<Refused>(&parsed)) {
      HttpResponse answer = HttpResponse::json(refused->status, nlohmann::json{{"error", refused->reason}}.dump());
      co_await writeAll(socket, frameResponse(answer, service.dateHeader(), false), ec);
      co_return;
    }
    Parsed& request = std::get<Parsed>(parsed);
    // Only the consumed bytes are removed, so a pipelined next request already in the buffer is
    // parsed on the next turn without another read.
    buffer.erase(0, request.consumed);
    Reply reply;
    try {
      reply = co_await service.handle(request.request);
    } catch (const std::exception& e) {
      // A control body of the wrong shape must not take the whole service down.
      reply.response = jsonAnswer(500, {{"error", e.what()}});
    }
    // The connection closes without a single byte written.
    if (reply.dropConnection) co_return;
    if (reply.stream) {
      co_await writeAll(socket, frameStreamHead(reply.response, service.dateHeader()), ec);
      // Stream pieces are written as they arrive until next() yields nothing or a write fails.
      while (!ec) {
        std::optional<std::string> piece = co_await reply.stream->next();
        if (!piece) break;
        co_await writeAll(socket, *piece, ec);
      }
      co_return;  // the body ends with the connection
    }
    bool keepAlive = request.request.keepAlive();
    co_await writeAll(socket, frameResponse(reply.response, service.dateHeader(), keepAlive), ec);
    if (ec || !keepAlive) co_return;
  }
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, ApiService& service) {
  for (;;) {
    std::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // operation_aborted comes when the acceptor is closed or cancelled, and it is the only way the
    // loop ends.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;  // a failed accept (e.g. out of descriptors) must not end the service
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket), service), asio::detached);
  }
}

}  // namespace

Status HttpServer::listen(const std::string& host, std::uint16_t port) {
  std::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return Error(ec.message()).context("parse listen address " + host);
  if (!address.is_loopback()) return Error("only loopback addresses are served: " + host);
  tcp::endpoint endpoint(address, port);
  if (acceptor_.open(endpoint.protocol(), ec); ec) return Error(ec.message()).context("open socket");
  acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (acceptor_.bind(endpoint, ec); ec) {
    return Error(ec.message()).context("bind " + host + ":" + std::to_string(port));
  }
  if (acceptor_.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return Error(ec.message()).context("listen");
  }
  return {};
}

// listen must have succeeded first, since the loop accepts on acceptor_ as it stands.
void HttpServer::start() { asio::co_spawn(io_, acceptLoop(acceptor_, service_), asio::detached); }

}  // namespace qor::devservice
