#include "agent_harness.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "output_ring.h"

namespace qor::agent::testing_support {

namespace fs = std::filesystem;

LineLog::LineLog(process::PipeReader reader) {
  thread_ = std::thread([this, reader = std::move(reader)]() mutable {
    OutputLines splitter;
    char buffer[4096];
    for (;;) {
      auto n = reader.read(buffer, sizeof buffer);
      if (!n || *n == 0) break;
      auto lines = splitter.feed({buffer, *n});
      std::lock_guard lock(mu_);
      for (auto& line : lines) lines_.push_back(std::move(line));
      cv_.notify_all();
    }
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  });
}

LineLog::~LineLog() { thread_.join(); }

std::optional<std::string> LineLog::wait_for(const std::string& part, std::chrono::seconds limit) {
  std::unique_lock lock(mu_);
  std::optional<std::string> found;
  cv_.wait_for(lock, limit, [&] {
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) {
        found = line;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

std::size_t LineLog::wait_for_count(const std::string& part, std::size_t count, std::chrono::seconds limit) {
  std::unique_lock lock(mu_);
  std::size_t seen = 0;
  cv_.wait_for(lock, limit, [&] {
    seen = static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
    return seen >= count || ended_;
  });
  return seen;
}

std::vector<std::string> LineLog::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

AgentClient::AgentClient(const fs::path& socket, const std::string& token) {
  socket_.connect(asio::local::stream_protocol::endpoint(socket.string()));
  auto answer = call("auth", json::Json{{"token", token}});
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
}

json::Json AgentClient::call_raw(const std::string& line) {
  send_raw(line);
  return receive();
}

void AgentClient::send_raw(const std::string& line) {
  asio::write(socket_, asio::buffer(line + "\n"));
}

json::Json AgentClient::receive() {
  auto n = asio::read_until(socket_, asio::dynamic_buffer(buffer_), '\n');
  std::string answer = buffer_.substr(0, n - 1);
  buffer_.erase(0, n);
  return json::parse(answer).value();
}

json::Json AgentClient::call(const std::string& method, const json::Json& params) {
  json::Json request{{"method", method}};
  if (!params.is_null()) request["params"] = params;
  return call_raw(request.dump());
}

AgentProcess::AgentProcess(const fs::path& root, const std::string& engine, const AgentLaunch& launch)
    : root_(root), data_dir_(root / "programdata" / "QOR"), socket_(root / "agent.sock"),
      home_(root / "home") {
  fs::create_directories(home_);
  ScopedEnv env;
  env.set("PROGRAMDATA", (root / "programdata").string());
  env.set("QOR_CONSOLE_HOME", home_.string());
  env.set("QOR_AGENT_PIPE", socket_.string());
  env.set("QOR_AGENT_LOG", "info,qor_agent=debug");
  // The agent announces readiness like a systemd service once its socket is bound.
  asio::io_context io;
  const fs::path notify_path = root / "notify.sock";
  asio::local::datagram_protocol::socket notify(io, {notify_path.string()});
  env.set("NOTIFY_SOCKET", notify_path.string());
  if (engine.empty()) {
    env.set("QOR_SINGBOX_EXE", std::nullopt);
  } else {
    env.set("QOR_SINGBOX_EXE", engine);
  }
  std::vector<std::string> args = launch.extra_args;
  args.insert(args.end(), {"--foreground", "--console-user", "root"});
  auto child = process::ChildProcess::spawn(launch.exe, args);
  if (!child) throw std::runtime_error(child.error().to_string());
  child_.emplace(std::move(*child));
  log_ = std::make_unique<LineLog>(*child_->take_stderr());
  pollfd ready{notify.native_handle(), POLLIN, 0};
  if (::poll(&ready, 1, 30000) != 1) throw std::runtime_error("agent did not come up");
  std::string message(64, '\0');
  message.resize(notify.receive(asio::buffer(message)));
  if (message.find("READY=1") == std::string::npos) throw std::runtime_error("agent said " + message);
}

AgentProcess::~AgentProcess() {
  (void)child_->terminate();
  (void)child_->wait();
  log_.reset();
}

AgentClient AgentProcess::client() const {
  std::ifstream in(home_ / ".local" / "share" / "com.qor" / "agent.tok");
  std::stringstream token;
  token << in.rdbuf();
  std::string text = token.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return AgentClient(socket_, text);
}

std::optional<int> engine_pid(const json::Json& logs_result) {
  std::optional<int> newest;  // the ring may still hold earlier runs
  const std::string marker = "engine stand-in started, pid=";
  for (const auto& line : logs_result.at("lines")) {
    const std::string& text = line.get_ref<const std::string&>();
    auto at = text.find(marker);
    if (at != std::string::npos) newest = std::stoi(text.substr(at + marker.size()));
  }
  return newest;
}

}  // namespace qor::agent::testing_support
