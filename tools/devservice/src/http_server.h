// The socket side: accepts loopback connections and runs one coroutine per connection
// that reads, parses (request_parser), asks the ApiService, and writes the answer.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <string>

#include "api_service.h"
#include "error.h"

namespace qor::devservice {

class HttpServer {
 public:
  explicit HttpServer(asio::io_context& io) : io_(io), acceptor_(io), service_(io.get_executor()) {}

  // Binds and listens; port 0 picks a free one. Only loopback addresses are accepted.
  Status listen(const std::string& host, std::uint16_t port);
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Starts accepting on the io_context; returns at once.
  void start();

 private:
  asio::io_context& io_;
  asio::ip::tcp::acceptor acceptor_;
  ApiService service_;
};

}  // namespace qor::devservice
