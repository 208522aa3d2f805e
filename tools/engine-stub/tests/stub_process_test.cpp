// The stand-in as tests and the demo meet it: a real child process, a real config file,
// real HTTP on loopback.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "json_util.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using qor::process::ChildProcess;
using qor::process::ExitStatus;
using qor::process::PipeReader;

using qor::test_support::ScopedEnv;

// Reads a pipe line by line; blocking, so only for streams that will end or deliver.
class Lines {
 public:
  explicit Lines(PipeReader reader) : reader_(std::move(reader)) {}
  // The next line, or nullopt at end of stream.
  std::optional<std::string> next() {
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[4096];
      auto n = reader_.read(chunk, sizeof chunk);
      if (!n || *n == 0) return std::nullopt;
      buffer_.append(chunk, *n);
    }
  }
  // Reads until a line containing `part` and returns every line read, or nullopt when
  // the stream ends first.
  std::optional<std::string> until(const std::string& part) {
    std::string seen;
    while (auto line = next()) {
      seen += *line + "\n";
      if (line->find(part) != std::string::npos) return seen;
    }
    return std::nullopt;
  }
  std::string rest() {
    std::string all;
    while (auto line = next()) all += *line + "\n";
    return all;
  }

 private:
  PipeReader reader_;
  std::string buffer_;
};

std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// One HTTP/1.1 GET; returns the status code and body.
std::pair<int, std::string> http_get(std::uint16_t port, const std::string& target,
                                     const std::string& auth_header) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth_header + "\r\n";
  asio::write(s, asio::buffer(request));
  std::string response;
  asio::error_code ec;
  asio::read(s, asio::dynamic_buffer(response), ec);
  int status = std::stoi(response.substr(9, 3));
  return {status, response.substr(response.find("\r\n\r\n") + 4)};
}

class EngineStub : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qor-engine-stub-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_config(const qor::json::Json& config) {
    fs::path path = dir_ / "config.json";
    std::ofstream(path) << qor::json::dump_pretty(config);
    return path;
  }

  static qor::json::Json tun_config(std::uint16_t port, const std::string& iface = "") {
    qor::json::Json tun{{"type", "tun"}, {"tag", "tun-in"}};
    if (!iface.empty()) tun["interface_name"] = iface;
    return {{"inbounds", {tun}},
            {"experimental",
             {{"clash_api",
               {{"external_controller", "127.0.0.1:" + std::to_string(port)},
                {"secret", "0123abcd"}}}}}};
  }

  static ChildProcess start(const fs::path& config) {
    auto child = ChildProcess::spawn(QOR_ENGINE_STUB_EXE, {"run", "-c", config.string()});
    EXPECT_TRUE(child.ok()) << child.error().to_string();
    return std::move(child).value();
  }

  fs::path dir_;
};

std::uint64_t total(const std::string& body, const char* key) {
  return qor::json::parse(body).value().at(key).get<std::uint64_t>();
}

TEST_F(EngineStub, ServesGrowingTotalsOnlyToTheConfiguredSecret) {
  std::uint16_t port = free_port();
  ChildProcess child = start(write_config(tun_config(port)));
  Lines out(*child.take_stdout());
  ASSERT_TRUE(out.until("listening at 127.0.0.1:" + std::to_string(port)));

  auto [s1, first] = http_get(port, "/connections", "Authorization: Bearer 0123abcd\r\n");
  auto [s2, second] = http_get(port, "/connections", "Authorization: Bearer 0123abcd\r\n");
  ASSERT_EQ(s1, 200);
  ASSERT_EQ(s2, 200);
  EXPECT_GT(total(second, "downloadTotal"), total(first, "downloadTotal"));
  EXPECT_GT(total(second, "uploadTotal"), total(first, "uploadTotal"));
  EXPECT_EQ(http_get(port, "/connections", "Authorization: Bearer wrong\r\n").first, 401);
  EXPECT_EQ(http_get(port, "/connections", "").first, 401);

  ASSERT_TRUE(child.terminate().ok());
  auto status = child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (ExitStatus{ExitStatus::Kind::exited, 0}));
}

TEST_F(EngineStub, RefusesAConfigWithoutTunInbound) {
  ChildProcess child = start(write_config({{"inbounds", {{{"type", "mixed"}}}}}));
  Lines err(*child.take_stderr());
  EXPECT_NE(err.rest().find("config has no tun inbound"), std::string::npos);
  EXPECT_EQ(child.wait().value(), (ExitStatus{ExitStatus::Kind::exited, 1}));
}

TEST_F(EngineStub, WritesLinesOnBothStreams) {
  ScopedEnv lines("QOR_ENGINE_STUB_LINES", "4");
  ScopedEnv code("QOR_ENGINE_STUB_EXIT_CODE", "0");
  ChildProcess child = start(write_config(tun_config(free_port())));
  std::string out = Lines(*child.take_stdout()).rest();
  std::string err = Lines(*child.take_stderr()).rest();
  EXPECT_NE(out.find("stub line 3\n"), std::string::npos) << out;
  EXPECT_NE(err.find("stub line 4\n"), std::string::npos) << err;
  EXPECT_EQ(child.wait().value().code, 0);
}

TEST_F(EngineStub, ExitsWithTheCodeItIsToldAtStartOrLater) {
  for (const char* after : {"0", "150"}) {
    ScopedEnv code("QOR_ENGINE_STUB_EXIT_CODE", "7");
    ScopedEnv delay("QOR_ENGINE_STUB_EXIT_AFTER_MS", after);
    ChildProcess child = start(write_config(tun_config(free_port())));
    EXPECT_EQ(child.wait().value(), (ExitStatus{ExitStatus::Kind::exited, 7})) << after;
  }
}

TEST_F(EngineStub, KeepsRunningThroughSigtermWhenToldAndDiesBySigkill) {
  ScopedEnv ignore("QOR_ENGINE_STUB_IGNORE_SIGTERM", "1");
  std::uint16_t port = free_port();
  ChildProcess child = start(write_config(tun_config(port)));
  Lines out(*child.take_stdout());
  ASSERT_TRUE(out.until("listening at"));
  ASSERT_TRUE(child.terminate().ok());
  // Still serving after the request to end proves the request was ignored.
  EXPECT_EQ(http_get(port, "/connections", "Authorization: Bearer 0123abcd\r\n").first, 200);
  EXPECT_FALSE(child.try_wait().value().has_value());
  ASSERT_TRUE(child.kill().ok());
  EXPECT_EQ(child.wait().value(), (ExitStatus{ExitStatus::Kind::signalled, SIGKILL}));
}

TEST_F(EngineStub, CreatesTheTunInterfaceWhileItRunsWhenItMay) {
  const std::string iface = "qor-tun-" + std::to_string(::getpid() % 100000);
  ChildProcess child = start(write_config(tun_config(free_port(), iface)));
  Lines out(*child.take_stdout());
  Lines err(*child.take_stderr());
  auto started = out.until("listening at");
  ASSERT_TRUE(started.has_value());
  if (started->find("started at " + iface) == std::string::npos) {
    (void)child.kill();
    GTEST_SKIP() << "no tun here: " << err.rest();
  }
  EXPECT_TRUE(fs::exists("/sys/class/net/" + iface));
  ASSERT_TRUE(child.terminate().ok());
  ASSERT_TRUE(child.wait().ok());
  EXPECT_FALSE(fs::exists("/sys/class/net/" + iface));
}

}  // namespace
