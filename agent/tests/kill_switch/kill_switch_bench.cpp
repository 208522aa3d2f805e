// Run by hand, as root: how long `kill_switch_engage` and `kill_switch_disengage` take,
// each from the request sent to its answer read, on one authenticated connection to a
// real agent in a network namespace of its own (the nftables table is written and read
// back there). Engage permits the engine and a tunnel interface, as after a connect.
//
//   qor_agent_kill_switch_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "agent_harness.h"
#include "netns.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qor::agent::testing_support;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void report(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  std::printf("%-24s min %7.2f  median %7.2f  mean %7.2f  max %7.2f  ms (n=%zu)\n", name, values.front(),
              values[values.size() / 2], mean, values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (!ts::running_as_root()) {
    std::fprintf(stderr, "run as root: the benchmark creates a network namespace\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::string name = "qorks-bench-" + std::to_string(::getpid());
  const auto root = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(root);
  std::vector<double> engage, disengage, ping;
  {
    ts::Netns ns(name);
    ts::Tun tun(ns, "qor-tun-c0ffee");
    ns.ip({"link", "set", "qor-tun-c0ffee", "up"});
    std::unique_ptr<ts::AgentProcess> agent;
    {
      ts::EnteredNetns in(ns);
      agent = std::make_unique<ts::AgentProcess>(root, QOR_ENGINE_STUB_EXE);
    }
    if (!ns.holds_process(*agent->process().pid())) {
      std::fprintf(stderr, "the agent is not in the benchmark's namespace\n");
      return 1;
    }
    auto client = agent->client();
    const std::string engage_line = std::string(R"({"method":"kill_switch_engage","params":{"singbox_path":")") +
                                    QOR_ENGINE_STUB_EXE + R"(","tun_iface_alias":"qor-tun-c0ffee"}})";
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      auto answer = client.call_raw(engage_line);
      engage.push_back(ms_since(t0));
      if (answer.value("ok", false) != true) {
        std::fprintf(stderr, "engage failed: %s\n", answer.dump().c_str());
        return 1;
      }
      t0 = Clock::now();
      client.call_raw(R"({"method":"kill_switch_disengage"})");
      disengage.push_back(ms_since(t0));
      t0 = Clock::now();
      client.call_raw(R"({"method":"ping"})");
      ping.push_back(ms_since(t0));
    }
  }
  std::filesystem::remove_all(root);
  report("kill_switch_engage", engage);
  report("kill_switch_disengage", disengage);
  report("ping (transport)", ping);
  return 0;
}
