// The account state against the stand-in service: the API fixture's signed-in root, whose
// account controllers the tests watch, and a way to wait for a controller to settle.
#pragma once

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <functional>

#include "api_fixture.h"

namespace qor::account::test {

using api::test::json;
using api::test::text;

class AccountFixture : public api::test::ApiFixture {
 protected:
  // Signs in and publishes the session as start-up would.
  json signInAndRestore(const json& seed = json::object()) {
    json s = signIn(seed);
    root_->setRestoredSession(saved_);
    restored_ = true;
    return s;
  }
  // A new root over the same files, as after a restart, so each controller is built (and
  // starts loading) afresh; the session restored before is restored again.
  app::AppRoot& restartRoot(std::optional<app::AppRootOptions> options = std::nullopt) {
    root_.reset();
    root_ = std::make_unique<app::AppRoot>(options ? std::move(*options) : rootOptions());
    if (restored_) root_->setRestoredSession(saved_);
    return *root_;
  }
  app::AppRoot& accounts() { return *root_; }
  // Runs the event loop until `done` holds (checked after every event of `sender`'s
  // signal and every 20 ms); false after 15 s.
  template <class Sender, class Signal>
  bool waitUntil(Sender* sender, Signal signal, const std::function<bool()>& done) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll, limit;
    auto check = [&] {
      if (done()) loop.quit();
    };
    QObject::connect(sender, signal, &loop, check, Qt::QueuedConnection);
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(20);
    limit.setSingleShot(true);
    limit.start(15000);
    loop.exec();
    return done();
  }
  // Lets queued work (scheduled merges, spawned refreshes) run.
  void settle(int ms = 50) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  json addKey(const json& spec) {
    json request = spec;
    request["token"] = text(saved_.sessionToken);
    return control("/keys", request);
  }

  bool restored_ = false;
};

}  // namespace qor::account::test
