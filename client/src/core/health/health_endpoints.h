// Where the tunnel health probes go. By default the public connectivity checks and a few
// well-known sites; the environment can point them elsewhere (the demo and the tests use
// the stand-in service on loopback):
//   QOR_PING_TARGETS        comma-separated URLs, tried in order
//   QOR_DNS_TIMING_SITES    comma-separated URLs, fetched in order, the first once more
#pragma once

#include <QtCore/QList>
#include <QtCore/QUrl>

namespace qor::health {

inline constexpr char kPingTargetsEnv[] = "QOR_PING_TARGETS";
inline constexpr char kDnsTimingSitesEnv[] = "QOR_DNS_TIMING_SITES";

struct HealthEndpoints {
  // Answer an empty 204 on "/generate_204": Cloudflare's first, then Google's.
  QList<QUrl> pingTargets;
  // The reserved example domain and the home sites of three large open-source projects.
  QList<QUrl> dnsTimingSites;

  static HealthEndpoints defaults();
};

// The defaults with each list replaced by its environment variable when that names at
// least one usable http(s) URL.
HealthEndpoints healthEndpoints();

// The usable http(s) URLs of a comma-separated list; the rest are skipped.
QList<QUrl> parseUrlList(const QString& text);

}  // namespace qor::health
