// qor-engine-stub: stands in for the proxy engine where none is installed.
//
//   qor-engine-stub run -c config.json
//
// Refuses a configuration without a tun inbound, prints log lines on both output
// streams, serves GET /connections on the configured statistics address with totals
// that grow while it runs, creates the tun interface when it may, and ends on SIGTERM
// unless told otherwise (see knobs.h).
#include <asio.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "child_process.h"
#include "clash_api.h"
#include "descriptors.h"
#include "knobs.h"
#include "stub_config.h"
#include "tun.h"

namespace {

using namespace qor::engine_stub;
using Clock = std::chrono::steady_clock;

void out_line(const std::string& text) {
  std::fprintf(stdout, "%s\n", text.c_str());
  std::fflush(stdout);
}
void err_line(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// Bytes "carried" since start, at a steady made-up rate, so pollers see growth. Every
// answer also counts itself, so two polls in the same millisecond still differ.
Totals totals_since(Clock::time_point start) {
  static std::uint64_t answered = 0;
  ++answered;  // the io_context runs on this thread alone
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  auto elapsed = static_cast<std::uint64_t>(ms);
  return {elapsed * 1250 + answered * 1500, elapsed * 125 + answered * 150};
}

asio::awaitable<void> serve_one(asio::ip::tcp::socket socket, std::string secret,
                                Clock::time_point start) {
  std::string head;
  try {
    co_await asio::async_read_until(socket, asio::dynamic_buffer(head, 16384), "\r\n\r\n",
                                    asio::use_awaitable);
  } catch (const std::exception&) {
    co_return;  // the client went away or sent an oversized head
  }
  auto request = parse_request_head(head);
  HttpResponse response = request ? respond(*request, secret, totals_since(start))
                                  : HttpResponse{400, R"({"message":"bad request"})"};
  std::string text = render(response);
  asio::error_code ec;
  co_await asio::async_write(socket, asio::buffer(text),
                             asio::redirect_error(asio::use_awaitable, ec));
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
}

asio::awaitable<void> serve(asio::ip::tcp::acceptor acceptor, std::string secret,
                            Clock::time_point start) {
  for (;;) {
    asio::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    asio::co_spawn(acceptor.get_executor(), serve_one(std::move(socket), secret, start),
                   asio::detached);
  }
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

int usage() {
  err_line("usage: qor-engine-stub run -c FILE");
  return 2;
}

void print_extra_lines(int count) {
  for (int i = 1; i <= count; ++i) {
    if (i % 2 == 1) {
      out_line("stub line " + std::to_string(i));
    } else {
      err_line("stub line " + std::to_string(i));
    }
  }
}

int run(const std::string& config_path, const Knobs& knobs, const std::optional<std::string>& inherited) {
  // First thing, so no early termination request slips through.
  if (knobs.ignore_sigterm) std::signal(SIGTERM, SIG_IGN);
  auto text = read_file(config_path);
  if (!text) {
    err_line("FATAL[0000] read config " + config_path + ": cannot open file");
    return 1;
  }
  auto config = parse_config(*text);
  if (!config) {
    err_line("FATAL[0000] " + config.error().to_string());
    return 1;
  }
  out_line("INFO[0000] engine stand-in started, pid=" +
           std::to_string(qor::process::current_process_id()) + ", config=" + config_path);
  if (inherited) out_line("INFO[0000] inherited descriptors: " + *inherited);
  err_line("WARN[0000] engine stand-in carries no traffic");
  print_extra_lines(knobs.extra_lines);
  if (knobs.exit_code && knobs.exit_after.count() == 0) {
    err_line("FATAL[0000] exiting with code " + std::to_string(*knobs.exit_code) + " as asked");
    return *knobs.exit_code;
  }

  std::optional<TunInterface> tun;
  if (!config->interface_name.empty()) {
    auto created = TunInterface::create(config->interface_name);
    if (created) {
      tun.emplace(std::move(*created));
      out_line("INFO[0000] inbound/tun[tun-in]: started at " + config->interface_name);
    } else {
      err_line("WARN[0000] tun interface not created: " + created.error().to_string());
    }
  }

  asio::io_context io;
  auto start = Clock::now();
  int exit_code = 0;
  // Signal handling is in place before anything announces readiness, so a termination
  // request right after the "listening" line is never lost or obeyed by mistake.
  asio::signal_set signals(io, SIGINT);
  if (!knobs.ignore_sigterm) signals.add(SIGTERM);
  signals.async_wait([&](const asio::error_code& ec, int sig) {
    if (ec) return;
    out_line("INFO[0000] signal " + std::to_string(sig) + " received, stopping");
    io.stop();
  });

  if (config->controller) {
    const Controller& c = *config->controller;
    asio::error_code ec;
    auto address = asio::ip::make_address(c.host, ec);
    if (ec) {
      err_line("FATAL[0000] clash api: bad address " + c.host);
      return 1;
    }
    asio::ip::tcp::acceptor acceptor(io);
    asio::ip::tcp::endpoint endpoint(address, c.port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      err_line("FATAL[0000] clash api: listen " + c.host + ":" + std::to_string(c.port) + ": " +
               ec.message());
      return 1;
    }
    out_line("INFO[0000] clash api: restful api listening at " + c.host + ":" +
             std::to_string(c.port));
    asio::co_spawn(io, serve(std::move(acceptor), c.secret, start), asio::detached);
  }

  asio::steady_timer exit_timer(io);
  if (knobs.exit_code) {
    exit_timer.expires_after(knobs.exit_after);
    exit_timer.async_wait([&](const asio::error_code& ec) {
      if (ec) return;
      err_line("FATAL[0000] exiting with code " + std::to_string(*knobs.exit_code) + " as asked");
      exit_code = *knobs.exit_code;
      io.stop();
    });
  }
  io.run();
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const auto inherited = inherited_descriptors();
  if (argc != 4 || std::string(argv[1]) != "run" || std::string(argv[2]) != "-c") return usage();
  return run(argv[3], read_knobs(env), inherited);
}
