/*
 * Runs a blocking TLS server on one background thread. The constructor loads the certificate and
 * key, binds the loopback acceptor and starts serve(), which accepts one connection at a time and
 * passes it to answer(). answer() completes the handshake, reads the request head, looks up a
 * Reply by path and writes the status line, headers and body, optionally stopping part-way on cv_
 * until release() or destruction. The destructor sets stopping_, wakes both the condition wait and
 * the blocking accept, then joins. routes_, requests_, released_ and stopping_ are shared with the
 * test thread and touched only under mu_.
 */
#include "https_server.h"

namespace qor::agent::update_testing {

using asio::ip::tcp;

HttpsServer::HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key, std::uint16_t port) {
  tls_.use_certificate_chain_file(cert.string());
  tls_.use_private_key_file(key.string(), asio::ssl::context::pem);
  acceptor_.open(tcp::v4());
  // Lets a fixed port such as 443 be bound again while a socket from an earlier run still lingers.
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind({asio::ip::make_address("127.0.0.1"), port});
  acceptor_.listen();
  // With port 0 the system picks a free port; reading the bound endpoint is what makes port()
  // report the real one.
  port_ = acceptor_.local_endpoint().port();
  // The thread starts last, once every member it reads is ready; it captures this, so the
  // destructor's join must run before the members go away.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Wakes an answer() paused in cv_.wait so it returns instead of blocking the join below.
  cv_.notify_all();
  // Wakes the blocking accept; the loop then sees stopping_.
  asio::io_context io;
  tcp::socket poke(io);
  asio::error_code ec;
  // The result is ignored: this connection only exists to make accept return.
  poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
  thread_.join();
}

void HttpsServer::route(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  // A later route for the same path replaces the earlier reply.
  routes_[path] = std::move(reply);
}

void HttpsServer::release() {
  {
    std::lock_guard lock(mu_);
    // released_ is never reset, so after one release every later paused reply is sent straight
    // through.
    released_ = true;
  }
  cv_.notify_all();
}

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mu_);
  // Returns a copy, so the caller can read it while the server thread keeps appending.
  return requests_;
}

void HttpsServer::serve() {
  for (;;) {
    tcp::socket socket(io_);
    asio::error_code ec;
    acceptor_.accept(socket, ec);
    {
      std::lock_guard lock(mu_);
      // stopping_ is checked after accept, so the destructor's dummy connection ends the loop
      // without being answered.
      if (stopping_) return;
    }
    // A failed accept is skipped and the loop waits for the next connection.
    if (!ec) answer(socket);
  }
}

void HttpsServer::answer(tcp::socket& socket) {
  asio::ssl::stream<tcp::socket&> stream(socket, tls_);
  asio::error_code ec;
  stream.handshake(asio::ssl::stream_base::server, ec);
  if (ec) return;
  std::string head;
  asio::read_until(stream, asio::dynamic_buffer(head), "\r\n\r\n", ec);
  if (ec) return;
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  // For "GET /p.zip?x=1 HTTP/1.1" the spaces sit at 3 and 14, giving the path "/p.zip?x=1".
  const std::string path = head.substr(first_space + 1, second_space - first_space - 1);
  Reply reply;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(head);
    // The query is cut off before lookup, so "/p.zip?x=1" matches the route "/p.zip".
    auto found = routes_.find(path.substr(0, path.find('?')));
    if (found == routes_.end()) {
      reply.status = 404;
      reply.body = "not found";
    } else {
      reply = found->second;
    }
  }
  // Every reply closes the connection, which is what ends a body sent without Content-Length.
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\nConnection: close\r\n";
  // declared_length wins over send_length, so a test can announce a size that differs from the
  // body.
  if (reply.declared_length) {
    out += "Content-Length: " + *reply.declared_length + "\r\n";
  } else if (reply.send_length) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  for (const auto& h : reply.headers) out += h + "\r\n";
  out += "\r\n";
  asio::write(stream, asio::buffer(out), ec);
  if (ec) return;
  std::string_view body = reply.body;
  // A pause at or past the body's size is ignored and the body goes out whole.
  if (reply.pause_after && *reply.pause_after < body.size()) {
    asio::write(stream, asio::buffer(body.substr(0, *reply.pause_after)), ec);
    if (ec) return;
    body.remove_prefix(*reply.pause_after);
    std::unique_lock lock(mu_);
    // The lock belongs to this block, so it is released before the rest of the body is written.
    cv_.wait(lock, [this] { return released_ || stopping_; });
    if (stopping_) return;
  }
  asio::write(stream, asio::buffer(body.data(), body.size()), ec);
  if (ec) return;
  stream.shutdown(ec);
}

}  // namespace qor::agent::update_testing
