// qorctl tunnel-ping: the home screen's ping from the command line. It times requests to
// the connectivity checks (QOR_PING_TARGETS replaces the public ones) the way the app
// does, once, and prints the samples. Through a running tunnel this shows whether
// traffic leaves by it; without one it measures the direct path.
#include <nlohmann/json.hpp>

#include "command_table.h"
#include "core/health/ping_controller.h"

namespace qor::client::qorctl {
namespace {

async::Task<int> tunnelPing(CommandContext& ctx, QStringList args) {
  if (!args.isEmpty()) co_return ctx.usageError(unexpectedArgument(args.first()));
  auto probe = std::make_shared<health::PingProbe>();
  health::PingController controller(probe);
  co_await controller.run();
  const health::PingResult& result = std::get<health::PingDone>(controller.state()).result;

  nlohmann::ordered_json out;
  out["ok"] = result.ok();
  out["avg_ms"] = result.avgMs() ? nlohmann::ordered_json(*result.avgMs()) : nlohmann::ordered_json();
  nlohmann::ordered_json samples = nlohmann::ordered_json::array();
  for (const auto& sample : result.samples) {
    samples.push_back(sample ? nlohmann::ordered_json(*sample) : nlohmann::ordered_json());
  }
  out["samples"] = std::move(samples);
  nlohmann::ordered_json targets = nlohmann::ordered_json::array();
  for (const QUrl& target : probe->targets()) targets.push_back(target.toString().toStdString());
  out["targets"] = std::move(targets);
  ctx.out.print(out);
  co_return kExitOk;
}

const CommandRegistration kTunnelPing{
    {QStringLiteral("tunnel-ping"), QString(),
     QStringLiteral("Times requests to the connectivity checks, as the app's ping does."),
     QStringLiteral("Prints the round trips in milliseconds (null for a request that did not\n"
                    "complete), their average and the targets asked. \"ok\" is false when no\n"
                    "target answered; the exit code is 0 either way. QOR_PING_TARGETS\n"
                    "(comma-separated URLs) replaces the public targets."),
     tunnelPing}};

}  // namespace
}  // namespace qor::client::qorctl
