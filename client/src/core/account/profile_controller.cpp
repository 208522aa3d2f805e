/*
 * Tracks whether the current session's VPN profile can be fetched and used, as a ProfileFetchState
 * that is announced through stateChanged on every set. Fetches start at construction, on every
 * access-binding change, and on session changes that bring a different token. refresh folds
 * overlapping requests into at most one extra run, using running_ and again_. Each run publishes
 * Loading, asks MeApi for the profile and maps the answer: a profile goes through checkVpnProfile,
 * a forbidden "no_current_access_key" becomes TgOnly, and a missing credential or assignment gets
 * one activation and one retry before it settles.
 */
#include "core/account/profile_controller.h"

#include <QtCore/QJsonArray>

namespace qor::account {
namespace {

// No session gives nullopt, which differs from any session's token, so both sign-in and sign-out
// count as a token change.
std::optional<QString> tokenOf(const std::optional<storage::PersistedSession>& session) {
  if (!session) return std::nullopt;
  return session->sessionToken;
}

// True only when the error is the forbidden kind and its reason equals one of the listed strings;
// every other error kind gives false.
bool isForbidden(const api::MeApiError& error, std::initializer_list<const char*> reasons) {
  const auto* forbidden = std::get_if<api::MeForbiddenError>(&error);
  if (forbidden == nullptr) return false;
  for (const char* reason : reasons) {
    if (forbidden->reason == QLatin1String(reason)) return true;
  }
  return false;
}

// Loaded when the profile passes the check; a profile that fails it, or an answer that
// is not a profile object at all, is a server error.
ProfileFetchState checked(const QJsonObject& profile) {
  if (!checkVpnProfile(profile)) return ProfileError{api::MeServerError{}};
  return ProfileLoaded{};
}

}  // namespace

// ProfileError matches none of the branches and so falls through to "error".
QString profileFetchStateName(const ProfileFetchState& state) {
  return std::visit(
      [](const auto& s) -> QString {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ProfileLoading>) return QStringLiteral("loading");
        if constexpr (std::is_same_v<S, ProfileLoaded>) return QStringLiteral("loaded");
        if constexpr (std::is_same_v<S, ProfileTgOnly>) return QStringLiteral("tgOnly");
        return QStringLiteral("error");
      },
      state);
}

// Only the first vless outbound is judged: it alone decides the result, and any later vless
// outbounds are never examined. A missing or non-array "outbounds" reads as an empty array and
// gives "no vless outbound". server_port must be a JSON number, so a port sent as a string fails.
Status checkVpnProfile(const QJsonObject& profile) {
  for (const QJsonValue& item : profile.value(QLatin1String("outbounds")).toArray()) {
    const QJsonObject outbound = item.toObject();
    if (outbound.value(QLatin1String("type")).toString() != QLatin1String("vless")) continue;
    const QJsonObject tls = outbound.value(QLatin1String("tls")).toObject();
    const QJsonObject reality = tls.value(QLatin1String("reality")).toObject();
    const bool complete = outbound.value(QLatin1String("server")).isString() &&
                          outbound.value(QLatin1String("server_port")).isDouble() &&
                          outbound.value(QLatin1String("uuid")).isString() &&
                          tls.value(QLatin1String("server_name")).isString() &&
                          reality.value(QLatin1String("public_key")).isString() &&
                          reality.value(QLatin1String("short_id")).isString();
    if (!complete) return Error("the vless outbound is incomplete");
    return {};
  }
  return Error("no vless outbound");
}

ProfileController::ProfileController(std::shared_ptr<api::MeApi> me, session::SessionSnapshotNotifier& session,
                                     access::AccessBindingNotifier& binding, PostSwitchActivator activator)
    : me_(std::move(me)), session_(session), activator_(std::move(activator)),
      sessionToken_(tokenOf(session.value())) {
  // Session changes go through onSessionChanged, so a new snapshot with the same token starts no
  // fetch.
  connect(&session_, &session::SessionSnapshotNotifier::changed, this, &ProfileController::onSessionChanged);
  // Binding changes always refresh, with no token comparison.
  connect(&binding, &access::AccessBindingNotifier::changed, this, [this] { async::spawn(this, refresh()); });
  async::spawn(this, refresh());
}

void ProfileController::onSessionChanged() {
  auto token = tokenOf(session_.value());
  // Equal tokens, including both absent, mean the same session: the current state stays and no
  // request is made.
  if (token == sessionToken_) return;
  sessionToken_ = std::move(token);
  async::spawn(this, refresh());
}

void ProfileController::setState(ProfileFetchState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

async::Task<void> ProfileController::refresh() {
  // A call during a run only sets again_. Example: three calls arriving during one run still add
  // exactly one more run.
  if (running_) {
    again_ = true;
    co_return;
  }
  running_ = true;
  do {
    // Cleared before each run, so only requests that arrive during this run cause the next one.
    again_ = false;
    co_await runOnce();
  } while (again_);
  running_ = false;
}

async::Task<void> ProfileController::runOnce() {
  setState(ProfileLoading{});
  auto result = co_await me_->getProfile();
  if (auto* profile = std::get_if<QJsonObject>(&result)) {
    setState(checked(*profile));
    co_return;
  }
  // A plain Error, as opposed to a MeApiError, is shown as a server error.
  if (std::holds_alternative<Error>(result)) {
    setState(ProfileError{api::MeServerError{}});
    co_return;
  }
  const api::MeApiError error = std::get<api::MeApiError>(result);
  if (isForbidden(error, {"no_current_access_key"})) {
    setState(ProfileTgOnly{});
    co_return;
  }
  // Without an activator, or when it reports not ready, the original forbidden error is what gets
  // published.
  if (isForbidden(error, {"no_active_credential", "no_assignment"})) {
    const bool ready = activator_ ? co_await activator_() : false;
    if (!ready) {
      setState(ProfileError{error});
      co_return;
    }
    // One retry only: if the retry answers forbidden again, that error is published and no second
    // activation is tried.
    auto again = co_await me_->getProfile();
    if (auto* profile = std::get_if<QJsonObject>(&again)) {
      setState(checked(*profile));
    } else if (auto* apiError = std::get_if<api::MeApiError>(&again)) {
      setState(ProfileError{*apiError});
    } else {
      setState(ProfileError{api::MeServerError{}});
    }
    co_return;
  }
  setState(ProfileError{error});
}

}  // namespace qor::account
