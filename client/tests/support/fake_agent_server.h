// A scripted stand-in for the agent on a real Unix socket, for what a real agent cannot
// be made to do: odd replies, huge lines, refusing the handshake. Each connection is
// served on the server's thread: every received line is recorded and answered with
// whatever the script returns for it (an empty answer closes the connection). Before
// reading, the script is asked with index -1: a non-empty answer is sent at once and
// the connection closed. The server runs in the test process, as root, so the client's
// check that root serves the socket passes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qor::client::testing {

class FakeAgentServer {
 public:
  // Bytes to send after the line at `index` (0 = handshake) of one connection.
  using Script = std::function<std::string(int index, const std::string& line)>;

  // Accepts the handshake and answers the request with `reply` (sent as given).
  static Script answering(std::string reply);
  // Sends `bytes` the moment a client connects, before reading anything, then closes
  // the connection: how the agent refuses a caller outside the console session.
  static Script greetingAndClosing(std::string bytes);

  FakeAgentServer(std::string path, Script script);
  ~FakeAgentServer();
  FakeAgentServer(const FakeAgentServer&) = delete;
  FakeAgentServer& operator=(const FakeAgentServer&) = delete;

  // Binds and listens; safe to call from any thread. Returns false when binding failed.
  bool start();
  void stop();

  int connections() const { return connections_.load(); }
  // Every line received, in order, over all connections.
  std::vector<std::string> lines() const;

 private:
  void serve(int listener);
  void handle(int client);

  std::string path_;
  Script script_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A socket file nobody listens on: connecting is refused, like a busy pipe.
bool makeRefusingSocket(const std::string& path);

}  // namespace qor::client::testing
