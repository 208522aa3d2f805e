// The API fixture with the session as the app holds it: stored, published in the
// snapshot, with a known access binding; and the session controller over them.
#pragma once

#include "api_fixture.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>

#include "core/session/session_controller.h"

namespace qor::session::test {

using api::test::json;
using api::test::text;

class SessionFixture : public api::test::ApiFixture {
 protected:
  // Signs in as the app would: stored, published, the key's binding active.
  json signInPublished(const json& seed = json::object()) {
    json s = signIn(seed);
    root_->sessionSnapshot().set(saved_);
    access::AccessBinding active;
    active.status = access::AccessBindingStatus::active;
    binding().set(active);
    return s;
  }
  // Signs in on the device plane: the stand-in's session moved there first.
  json signInOnDevicePlane(json seed = json::object()) {
    seed["with_account_token"] = true;
    return signInPublished(seed);
  }

  // Runs the event loop until `done` holds or 5 s passed; for work the code under test
  // starts without waiting for it.
  static bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return done();
  }

  void httpCallDeleteScripts() { devservice::test::httpCall("DELETE", service_.url("/_control/script")); }

  SessionController& controller() { return root_->sessionController(); }
  const std::optional<storage::PersistedSession>& snapshot() { return root_->sessionSnapshot().value(); }
  access::AccessBindingNotifier& binding() { return root_->accessBinding(); }
  // How the service answers a request with this device token right now.
  long statusWith(const QString& token) {
    return devservice::test::httpCall("GET", service_.url("/me/keys"), {},
                                      {"Authorization: Bearer " + text(token)})
        .status;
  }
  // A dropped connection is scripted twice: the HTTP stack re-sends a request once when a
  // kept-alive connection closes under it.
  void script(const std::string& path, json answer) {
    answer["path"] = path;
    control("/script", answer);
  }
};

}  // namespace qor::session::test
