// A small HTTPS/1.1 server on 127.0.0.1 for the download tests: one connection at a
// time, canned replies per path, and a reply that can stop half-way until the test
// lets it go on. It takes a free port unless told which one (443 in a network
// namespace of a test's own, where a URL without a port reaches it).
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qor::agent::update_testing {

struct Reply {
  int status = 200;
  std::string body;
  // Content-Length: the body's size (true), none at all (false: the end of the body is
  // the end of the connection), or this text when set.
  bool send_length = true;
  std::optional<std::string> declared_length;
  std::vector<std::string> headers;  // extra "Name: value" lines
  // Stop after this many body bytes until release() (or the server stops).
  std::optional<std::size_t> pause_after;
};

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key, std::uint16_t port = 0);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  void route(const std::string& path, Reply reply);
  // Lets a paused reply go on.
  void release();
  // The request heads received so far, in order.
  [[nodiscard]] std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(asio::ip::tcp::socket& socket);

  asio::io_context io_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  asio::ip::tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
  bool released_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qor::agent::update_testing
