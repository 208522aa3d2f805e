// Run by hand: the agent's own overhead on `connect`, i.e. the time from sending the
// request to reading its answer minus the 700 ms the engine is given to survive its
// start, over repeated connect/disconnect rounds with the engine stand-in. A `ping`
// round trip on the same connection is reported beside it as the transport baseline.
//
//   qor_agent_connect_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "agent_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using qor::agent::testing_support::AgentProcess;

constexpr double kStartupWindowMs = 700.0;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  std::printf("%-28s min %7.2f  median %7.2f  mean %7.2f  max %7.2f  ms (n=%zu)\n", name,
              values.front(), values[values.size() / 2], mean, values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const auto root = std::filesystem::temp_directory_path() /
                    ("qor-bench-" + std::to_string(qor::process::current_process_id()));
  std::filesystem::create_directories(root);
  std::vector<double> overhead, ping;
  {
    AgentProcess agent(root, QOR_ENGINE_STUB_EXE);
    auto client = agent.client();
    const qor::json::Json params{
        {"profile",
         {{"inbounds", {{{"type", "tun"}, {"tag", "tun-in"}}}},
          {"outbounds", {{{"type", "direct"}, {"tag", "direct"}}}},
          {"experimental",
           {{"clash_api", {{"external_controller", "127.0.0.1:0"}, {"secret", "bench"}}}}}}}};
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      client.call("ping");
      ping.push_back(ms_since(t0));
      t0 = Clock::now();
      auto answer = client.call("connect", params);
      overhead.push_back(ms_since(t0) - kStartupWindowMs);
      if (answer.value("ok", false) != true) {
        std::fprintf(stderr, "connect failed: %s\n", answer.dump().c_str());
        return 1;
      }
      client.call("disconnect");
    }
  }
  std::filesystem::remove_all(root);
  report("connect overhead (-700 ms)", overhead);
  report("ping round trip (baseline)", ping);
  return 0;
}
