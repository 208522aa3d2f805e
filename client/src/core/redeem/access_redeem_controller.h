// Redeeming an access key: the code and this device's fingerprint are exchanged for a
// session bound to the key and the device; the device is then enrolled for VPN
// credentials, and the controller waits (about a minute at most) until the service has
// the VPN profile ready. One lives for the app; the entry screens watch its phase.
//
// The stored session is replaced as soon as the redeem answers. A failed enrolment
// leaves the new session in place and only marks the binding inactive; the user retries
// the enrolment (`retryEnroll`), never the redeem.
#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/api/api_client.h"
#include "core/api/me_api.h"
#include "core/netlog/network_log.h"
#include "core/health/sleeper.h"
#include "core/session/session_snapshot.h"
#include "core/redeem/access_api_client.h"
#include "core/storage/session_store.h"

namespace qor::redeem {

struct RedeemIdle {};
struct RedeemLoading {};
struct RedeemFailure {
  RedeemError error;
};
struct RedeemEnrolling {};
struct RedeemActivating {
  qint64 seconds = 0;                       // whole seconds since the readiness wait began
  std::optional<api::ProfileReady> last;    // the last readiness answer, none after a blip
};
struct RedeemEnrolled {
  RedeemResponse response;
};
// The redeem went through; the enrolment did not.
struct EnrollPostRedeemFailure {
  RedeemResponse response;
};

using RedeemPhase = std::variant<RedeemIdle, RedeemLoading, RedeemFailure, RedeemEnrolling, RedeemActivating,
                                 RedeemEnrolled, EnrollPostRedeemFailure>;

// "RedeemIdle", "RedeemLoading", …, for logs and the command line's JSON lines.
QString redeemPhaseName(const RedeemPhase& phase);

// "***" for a code shorter than 8 characters, else its first 4, "…" and its last 4.
QString maskAccessCode(const QString& code);

// The log channel of the redeem flow.
inline constexpr char kRedeemLogChannel[] = "redeem";

struct AccessRedeemDeps {
  std::shared_ptr<AccessApiClient> access;
  std::shared_ptr<api::MeApi> me;
  std::shared_ptr<api::ApiClient> apiClient;  // for the auth transition around the swap
  std::shared_ptr<storage::SessionStore> store;
  session::SessionSnapshotNotifier* snapshot = nullptr;
  access::AccessBindingNotifier* binding = nullptr;
  std::shared_ptr<access::ActivatedKeysStore> activatedKeys;
  // The readiness wait's pauses; tests pass one that does not really wait.
  std::shared_ptr<health::Sleeper> sleeper;
  // Milliseconds of a monotonic clock, for the seconds the wait reports.
  std::function<qint64()> nowMs;
  client::NetworkLog* log = nullptr;  // none: the app's log
};

class AccessRedeemController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kReadinessRounds = 40;
  static constexpr std::chrono::milliseconds kReadinessPause{1500};

  explicit AccessRedeemController(AccessRedeemDeps deps);

  const RedeemPhase& phase() const { return phase_; }

  // The whole flow: redeem, swap the session, record the key, enrol, wait for readiness.
  // Redeem and enrolment failures end in a phase; only a failure to store the new
  // session (or an unexpected answer during the readiness wait) is returned.
  async::Task<Status> redeem(QString code, QString fingerprint);
  // Only in `EnrollPostRedeemFailure`: enrolment and readiness again, same answer and code.
  async::Task<Status> retryEnroll();
  void surfaceFormatError() { setPhase(RedeemFailure{RedeemFormatError{}}); }
  void surfaceFingerprintError() { setPhase(RedeemFailure{RedeemFingerprintError{}}); }
  void reset() { setPhase(RedeemIdle{}); }

 Q_SIGNALS:
  void phaseChanged();

 private:
  async::Task<RedeemCallResult> callRedeem(const std::optional<storage::PersistedSession>& old, const QString& code,
                                           const QString& fingerprint, bool& onDevicePlane);
  async::Task<Status> swapSession(const std::optional<storage::PersistedSession>& old, const RedeemResponse& answer,
                                  const QString& code, const QString& fingerprint, bool onDevicePlane);
  async::Task<Status> enrollAndActivate(QString code, RedeemResponse response);
  void setPhase(RedeemPhase phase);

  AccessRedeemDeps deps_;
  client::NetworkLog& log_;
  RedeemPhase phase_ = RedeemIdle{};
  QString lastCode_;
};

}  // namespace qor::redeem
