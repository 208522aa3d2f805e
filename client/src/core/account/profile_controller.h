// Whether this device's VPN profile can be fetched, for the profile screen. Loads on
// creation and again on every change of the access binding and on each session change
// that brings another session token.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/access/access_binding_notifier.h"
#include "core/api/me_api.h"
#include "core/session/session_snapshot.h"

namespace qor::account {

struct ProfileLoading {};
struct ProfileLoaded {};
// The session belongs to a Telegram account that has no current key on this device.
struct ProfileTgOnly {};
struct ProfileError {
  api::MeApiError error;
};
using ProfileFetchState = std::variant<ProfileLoading, ProfileLoaded, ProfileTgOnly, ProfileError>;

QString profileFetchStateName(const ProfileFetchState& state);

// The profile must carry a vless outbound with its server, port, uuid, TLS server name
// and reality key and short id; nothing from it is kept.
Status checkVpnProfile(const QJsonObject& profile);

class ProfileController : public QObject {
  Q_OBJECT
 public:
  // After a switch the server may not yet have a credential for this device: the
  // activator enrols it and waits until the profile is ready, and says whether it is.
  using PostSwitchActivator = std::function<async::Task<bool>()>;

  ProfileController(std::shared_ptr<api::MeApi> me, session::SessionSnapshotNotifier& session,
                    access::AccessBindingNotifier& binding, PostSwitchActivator activator = {});

  const ProfileFetchState& state() const { return state_; }
  // One run, repeated while more were asked for during it; a refresh that arrives while
  // a run is going only asks for one more and returns at once.
  async::Task<void> refresh();

 Q_SIGNALS:
  void stateChanged();

 private:
  async::Task<void> runOnce();
  void setState(ProfileFetchState state);
  void onSessionChanged();

  std::shared_ptr<api::MeApi> me_;
  session::SessionSnapshotNotifier& session_;
  PostSwitchActivator activator_;
  ProfileFetchState state_ = ProfileLoading{};
  std::optional<QString> sessionToken_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace qor::account
