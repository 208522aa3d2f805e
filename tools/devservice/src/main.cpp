// qor-devservice: the stand-in for the service's HTTPS API, over plain HTTP on loopback.
// It prints "listening on http://HOST:PORT" on its first line of standard output, which
// tests and the demo read to find the port (0 by default picks a free one).
#include <asio/signal_set.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http_server.h"

namespace {

void usage() {
  std::fprintf(stderr, "usage: qor-devservice [--host 127.0.0.1|::1] [--port N]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--host" && i + 1 < argc) {
      host = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::strtol(argv[++i], nullptr, 10);
    } else {
      usage();
      return 2;
    }
  }
  if (port < 0 || port > 65535) {
    usage();
    return 2;
  }
  asio::io_context io;
  qor::devservice::HttpServer server(io);
  if (auto status = server.listen(host, static_cast<std::uint16_t>(port)); !status) {
    std::fprintf(stderr, "qor-devservice: %s\n", status.error().to_string().c_str());
    return 1;
  }
  server.start();
  std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::printf("listening on http://%s:%u\n", shown.c_str(), static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const std::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
