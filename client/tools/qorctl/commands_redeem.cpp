// qorctl signin key CODE / qorctl switch-key KEY_ID_OR_CODE: the redeem and the key
// switch on the user's own stored session and the app's API setting. Each prints its
// phase changes as JSON lines; neither prints a token, and codes only masked. Ctrl+C or
// a termination request stops either, but only where what is stored stays whole.
#include <QtCore/QJsonObject>

#include "cancellable_flow.h"
#include "command_table.h"
#include "core/access/access_code.h"
#include "core/account/merged_keys.h"
#include "core/redeem/enter_key.h"
#include "core/redeem/key_switch.h"
#include "core/redeem/post_switch_activator.h"
#include "signin_exit.h"
#include "signin_methods.h"
#include "stored_session.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

// This process brings no tunnel up: the switch meets an idle one.
class NoTunnel final : public vpn::VpnControl {
 public:
  vpn::VpnStateNotifier& state() override { return state_; }
  Task<void> connect() override { co_return; }
  Task<void> disconnect() override { co_return; }

 private:
  vpn::VpnStateNotifier state_;
};

QJsonObject phaseJson(const redeem::RedeemPhase& phase) {
  QJsonObject out{{"phase", redeem::redeemPhaseName(phase)}};
  if (const auto* failure = std::get_if<redeem::RedeemFailure>(&phase)) {
    out.insert("error", redeem::redeemErrorKind(failure->error));
    out.insert("reason", redeem::redeemErrorReason(failure->error));
    out.insert("message", redeem::redeemErrorSentence(failure->error));
    if (const auto* limited = std::get_if<redeem::RedeemRateLimitedError>(&failure->error)) {
      out.insert("retry_after", limited->retryAfterSeconds ? QJsonValue(*limited->retryAfterSeconds) : QJsonValue());
    }
  } else if (const auto* activating = std::get_if<redeem::RedeemActivating>(&phase)) {
    out.insert("seconds", activating->seconds);
    out.insert("ready", activating->last ? QJsonValue(activating->last->ready) : QJsonValue());
  } else if (const auto* enrolled = std::get_if<redeem::RedeemEnrolled>(&phase)) {
    out.insert("access_key_id", enrolled->response.accessKey.id);
    out.insert("device_id", enrolled->response.deviceId);
  }
  return out;
}

// "revoked (RedeemGoneError): Этот ключ был отозван. …", with the wait a rate limit asks for.
QString redeemFailureText(const redeem::RedeemError& error) {
  QString text = redeem::redeemErrorReason(error);
  const auto* limited = std::get_if<redeem::RedeemRateLimitedError>(&error);
  if (limited && limited->retryAfterSeconds) {
    text += QStringLiteral(", retry after %1 s").arg(*limited->retryAfterSeconds);
  }
  return text + QStringLiteral(" (%1): %2").arg(redeem::redeemErrorKind(error), redeem::redeemErrorSentence(error));
}

// Where a redeem may be stopped: before it starts, and once the new session is stored
// (enrolment and the readiness wait change nothing stored). Not while the redeem request
// is out or its answer is being stored: the service may already have moved this device
// to the key, and only the stored answer keeps the device signed in.
bool redeemCancellable(const redeem::RedeemPhase& phase) {
  return std::holds_alternative<redeem::RedeemIdle>(phase) || std::holds_alternative<redeem::RedeemEnrolling>(phase) ||
         std::holds_alternative<redeem::RedeemActivating>(phase);
}

// How a redeem ended, as an exit code.
int redeemExit(const redeem::RedeemPhase& phase) {
  if (std::holds_alternative<redeem::RedeemEnrolled>(phase)) return kSigninDone;
  if (std::holds_alternative<redeem::EnrollPostRedeemFailure>(phase)) return kSigninNotEnrolled;
  if (const auto* failure = std::get_if<redeem::RedeemFailure>(&phase);
      failure && std::holds_alternative<redeem::RedeemFormatError>(failure->error)) {
    return kSigninBadArgument;
  }
  return kSigninFailed;
}

// Prints each phase of the controller and tells the flow where it may be stopped.
void followRedeem(CommandContext& ctx, redeem::AccessRedeemController& controller, CancellableFlow& flow) {
  QObject::connect(&controller, &redeem::AccessRedeemController::phaseChanged, &controller,
                   [out = &ctx.out, redeemer = &controller, stoppable = &flow] {
                     out->print(phaseJson(redeemer->phase()));
                     stoppable->setCancellable(redeemCancellable(redeemer->phase()));
                   });
}

// Says on standard error why a stop has to wait a moment.
void explainDeferredStop(CommandContext& ctx, CancellableFlow& flow, const char* what) {
  QObject::connect(&flow, &CancellableFlow::stopDeferred, &flow, [err = &ctx.err, what] {
    *err << "stopping once " << what << '\n';
    err->flush();
  });
}

// Redeems the code with the controller; the exit code when it did not end enrolled or
// could not store the session.
Task<std::optional<int>> runRedeem(CommandContext& ctx, redeem::AccessRedeemController& controller,
                                   app::AppRoot& root, const QString& code) {
  Status done = co_await redeem::redeemEnteredCode(controller, *root.deviceFingerprint(), code);
  const auto& phase = controller.phase();
  if (!done && (std::holds_alternative<redeem::RedeemEnrolling>(phase) ||
                std::holds_alternative<redeem::RedeemActivating>(phase))) {
    // The session is stored and the device enrolled; only the readiness answer was unusable.
    ctx.err << "the key is redeemed and this device enrolled, but its readiness could not be checked: "
            << QString::fromStdString(done.error().to_string()) << '\n';
    co_return kSigninFailed;
  }
  if (!done) {
    ctx.err << "the key was redeemed but the session could not be stored: "
            << QString::fromStdString(done.error().to_string()) << '\n';
    co_return kSigninSessionUnusable;
  }
  const int exit = redeemExit(controller.phase());
  if (exit != kSigninDone) {
    if (exit == kSigninNotEnrolled) {
      ctx.err << "the key is redeemed, but this device could not be enrolled yet; try again shortly\n";
    } else if (const auto* failure = std::get_if<redeem::RedeemFailure>(&controller.phase())) {
      if (std::holds_alternative<redeem::RedeemFormatError>(failure->error)) {
        ctx.err << "the code is not an access key of the form QOR-XXXX-XXXX-XXXX (letters A-Z and digits 2-9): ";
      } else {
        ctx.err << "the key could not be redeemed: ";
      }
      ctx.err << redeemFailureText(failure->error) << '\n';
    } else {
      ctx.err << "the key could not be redeemed\n";
    }
    co_return exit;
  }
  co_return std::nullopt;
}

Task<int> redeemFlow(CommandContext& ctx, redeem::AccessRedeemController& controller, app::AppRoot& root,
                     QString code) {
  if (auto exit = co_await runRedeem(ctx, controller, root, code)) co_return *exit;
  ctx.out.print(QJsonObject{{"binding", bindingJson(root.accessBinding().value())}});
  co_return kSigninDone;
}

Task<int> signinKey(CommandContext& ctx, QStringList args) {
  if (args.isEmpty()) co_return signinUsageError(ctx, QStringLiteral("key"), QStringLiteral("missing CODE"));
  if (args.size() > 1) co_return signinUsageError(ctx, QStringLiteral("key"), unexpectedArgument(args[1]));
  app::AppRoot root = commandRoot();
  const bool read = co_await restoreStoredSession(ctx, root);
  if (!read) co_return kSigninSessionUnusable;
  redeem::AccessRedeemController& controller = root.accessRedeemController();
  CancellableFlow flow;
  flow.setCancellable(true);
  followRedeem(ctx, controller, flow);
  explainDeferredStop(ctx, flow, "the service's answer is stored");
  std::optional<int> exit = co_await flow.run(redeemFlow(ctx, controller, root, args.front()));
  if (exit) co_return *exit;
  ctx.out.print(QJsonObject{{"cancelled", true}, {"at", redeem::redeemPhaseName(controller.phase())}});
  if (!std::holds_alternative<redeem::RedeemIdle>(controller.phase())) {
    ctx.err << "cancelled: the key is redeemed and its session stored; the VPN profile may need a moment more\n";
  }
  co_return kSigninCancelled;
}

// The catalog's entry for a key id: the account's record, else the device's own.
Task<std::optional<access::KeyCatalogEntry>> findKey(app::AppRoot& root, const QString& keyId) {
  auto merged = co_await account::fetchMergedKeys(*root.meApi(), *root.authV2Api(), root.sessionSnapshot().value());
  auto local = root.activatedKeys()->find(keyId);
  access::KeyCatalogEntry entry;
  entry.accessKeyId = keyId;
  if (const auto* keys = std::get_if<QList<api::MeKey>>(&merged)) {
    for (const api::MeKey& k : *keys) {
      if (k.accessKeyId != keyId) continue;
      entry.origin = local ? access::KeyOrigin::remoteAndLocal : access::KeyOrigin::remoteOnly;
      entry.plan = k.plan;
      entry.status = k.status;
      entry.isCurrent = k.isCurrent;
      entry.code = k.code ? k.code : (local ? local->code : std::nullopt);
      entry.serverKey = k;
      entry.localKey = local;
      entry.validUntil = k.validUntil;
      co_return entry;
    }
  }
  if (!local) co_return std::nullopt;
  entry.origin = access::KeyOrigin::localOnly;
  entry.plan = local->plan.value_or(QStringLiteral("monthly"));
  entry.status = local->status;
  entry.code = local->code;
  entry.localKey = local;
  entry.validUntil = local->validUntil;
  co_return entry;
}

// The post-switch activator (enrolment, then the wait until the profile is ready) only
// reads from the service, so the flow may be stopped while it runs.
Task<bool> activateStoppable(std::function<Task<bool>()> activate, CancellableFlow* flow) {
  flow->setCancellable(true);
  const bool ready = co_await activate();
  flow->setCancellable(false);
  co_return ready;
}

// How far a switch got, for the line a stopped run prints.
struct SwitchProgress {
  QString key;         // the key the session is being moved to
  bool moved = false;  // the stored session is on that key
};

Task<int> switchFlow(CommandContext& ctx, app::AppRoot& root, redeem::KeySwitcher& switcher,
                     CancellableFlow& flow, SwitchProgress& progress, QString target) {
  redeem::SwitchOutcome outcome;
  if (access::isValidAccessCode(target)) {
    // A new key: redeemed first, then the session is moved to it, as the sheet does.
    redeem::AccessRedeemController controller(root.accessRedeemDeps());
    followRedeem(ctx, controller, flow);
    // Once the redeem goes on to enrol, its session is stored on the new key.
    QObject::connect(&controller, &redeem::AccessRedeemController::phaseChanged, &controller, [&] {
      const auto& phase = controller.phase();
      if (!std::holds_alternative<redeem::RedeemEnrolling>(phase) &&
          !std::holds_alternative<redeem::RedeemActivating>(phase)) {
        return;
      }
      progress.moved = true;
      if (const auto& session = root.sessionSnapshot().value()) progress.key = session->accessKeyId;
    });
    if (auto exit = co_await runRedeem(ctx, controller, root, target)) co_return *exit;
    const auto& enrolled = std::get<redeem::RedeemEnrolled>(controller.phase());
    const QString keyId = enrolled.response.accessKey.id;
    outcome = co_await switcher.switchToKeyById(keyId);
  } else {
    auto entry = co_await findKey(root, target);
    if (!entry) co_return ctx.usageError(QStringLiteral("no key \"%1\" is known to the account or this device").arg(target));
    outcome = co_await switcher.switchToKey(*entry);
  }
  if (const auto* failed = std::get_if<redeem::SwitchFailed>(&outcome)) {
    ctx.err << failed->message << '\n';
    ctx.out.print(QJsonObject{{"switched", false}, {"key", failed->keyId}, {"error", failed->message}});
    co_return kSigninFailed;
  }
  ctx.out.print(QJsonObject{{"switched", std::get<redeem::SwitchClosed>(outcome).switched},
                            {"binding", bindingJson(root.accessBinding().value())}});
  co_return kSigninDone;
}

Task<int> switchKey(CommandContext& ctx, QStringList args) {
  if (args.isEmpty()) co_return ctx.usageError(QStringLiteral("missing KEY_ID_OR_CODE"));
  if (args.size() > 1) co_return ctx.usageError(unexpectedArgument(args[1]));
  const QString target = args.front().trimmed();
  app::AppRoot root = commandRoot();
  const bool read = co_await restoreStoredSession(ctx, root);
  if (!read) co_return kSigninSessionUnusable;
  if (!root.sessionSnapshot().value()) {
    ctx.err << "not signed in: there is no session to move to another key\n";
    co_return kSigninSessionUnusable;
  }

  CancellableFlow flow;
  flow.setCancellable(true);  // looking the key up only reads
  explainDeferredStop(ctx, flow, "the session is stored on the new key");
  NoTunnel tunnel;
  redeem::KeySwitchDeps deps;
  deps.me = root.meApi();
  deps.store = root.sharedSessionStore();
  deps.snapshot = &root.sessionSnapshot();
  deps.binding = &root.accessBinding();
  deps.activatedKeys = root.activatedKeys();
  deps.vpn = &tunnel;
  deps.activate = [activate = root.activateForCurrentKey(), stoppable = &flow] {
    return activateStoppable(activate, stoppable);
  };
  redeem::KeySwitcher switcher(std::move(deps));
  SwitchProgress progress;
  QObject::connect(&switcher, &redeem::KeySwitcher::progress, &switcher,
                   [&, out = &ctx.out, stoppable = &flow](const QString& keyId, redeem::SwitchStage stage) {
                     out->print(QJsonObject{{"key", keyId}, {"stage", redeem::switchStageName(stage)}});
                     // From the switch request until the new token is stored, nothing may stop it.
                     stoppable->setCancellable(false);
                     progress.key = keyId;
                     progress.moved = progress.moved || stage == redeem::SwitchStage::preparing;
                   });

  std::optional<int> exit = co_await flow.run(switchFlow(ctx, root, switcher, flow, progress, target));
  if (exit) co_return *exit;
  QJsonObject line{{"cancelled", true}, {"switched", progress.moved}};
  if (!progress.key.isEmpty()) line.insert("key", progress.key);
  ctx.out.print(line);
  if (progress.moved) ctx.err << "cancelled: the session is on the new key; its VPN profile may need a moment more\n";
  co_return kSigninCancelled;
}

const SigninMethodRegistration kSigninKey{
    {"key", "CODE", "Redeems an access key, enrols this device and waits until its VPN profile is ready.",
     signinKey,
     "CODE is the access key bought from the bot, of the form QOR-XXXX-XXXX-XXXX (letters A-Z\n"
     "and digits 2-9; a code of another form is refused and nothing is sent). Prints one JSON\n"
     "line per phase, then the key's binding (the code only by its last group). A refusal's\n"
     "last line names its reason (expired, revoked, already_bound, rate_limited with\n"
     "retry_after, ...) and the app's sentence for it. Ctrl+C or SIGTERM stops it once the\n"
     "service's answer is stored."}};
const CommandRegistration kSwitchKey{
    {"switch-key", "KEY_ID_OR_CODE", "Moves the session to another key of the account, or to a new key's code.",
     "A key id is looked up in the account's keys and this device's stored keys; an access code\n"
     "(QOR-XXXX-XXXX-XXXX) is redeemed first. Prints each stage as a JSON line, then whether it\n"
     "switched (\"switched\": false when the session already was on the key). Ctrl+C stops it\n"
     "once the session is stored on one key or the other.\n" + QString::fromLatin1(kSigninExitHelp),
     switchKey, true}};

}  // namespace
}  // namespace qor::client::qorctl
