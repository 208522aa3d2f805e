// The session fixture with a redeem controller over the app's container, a log of its
// own, and pauses that only advance a clock, so waits of a minute take no time.
#pragma once

#include "session_fixture.h"

#include "core/redeem/access_redeem_controller.h"
#include "core/redeem/enter_key.h"

namespace qor::redeem::test {

using api::test::json;
using api::test::text;

// Records each pause and moves the clock by it instead of waiting.
class ClockSleeper final : public health::Sleeper {
 public:
  async::Task<void> sleep(std::chrono::milliseconds duration) override {
    pauses.push_back(duration);
    nowMs += duration.count();
    co_return;
  }
  std::vector<std::chrono::milliseconds> pauses;
  qint64 nowMs = 0;
};

class RedeemFixture : public session::test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (HasFatalFailure()) return;
    controller_ = makeController(sleeper_);
  }

  std::unique_ptr<AccessRedeemController> makeController(std::shared_ptr<health::Sleeper> sleeper) {
    AccessRedeemDeps deps = root_->accessRedeemDeps();
    deps.sleeper = sleeper;
    deps.nowMs = [s = sleeper_] { return s->nowMs; };
    deps.log = &log_;
    auto controller = std::make_unique<AccessRedeemController>(std::move(deps));
    QObject::connect(controller.get(), &AccessRedeemController::phaseChanged, controller.get(),
                     [this, c = controller.get()] { phases_.push_back(c->phase()); });
    return controller;
  }

  // A key waiting to be redeemed.
  json sellKey(const json& spec = json::object()) { return control("/redeem/keys", spec); }

  Status redeem(const json& key, const QString& fingerprint = QStringLiteral("fp-this-device")) {
    return async::waitFor(controller_->redeem(QString::fromStdString(key["code"]), fingerprint));
  }

  std::vector<QString> phaseNames() const {
    std::vector<QString> out;
    for (const auto& p : phases_) {
      if (out.empty() || out.back() != redeemPhaseName(p)) out.push_back(redeemPhaseName(p));
    }
    return out;
  }
  std::vector<QString> logLines() const {
    std::vector<QString> out;
    for (const auto& e : log_.entries()) {
      if (e.channel == QLatin1String(kRedeemLogChannel)) out.push_back(e.message);
    }
    return out;
  }
  bool logged(const QString& line) const {
    for (const auto& l : logLines()) {
      if (l == line) return true;
    }
    return false;
  }
  const RedeemError* failure() const {
    const auto* f = std::get_if<RedeemFailure>(&controller_->phase());
    return f ? &f->error : nullptr;
  }

  std::shared_ptr<ClockSleeper> sleeper_ = std::make_shared<ClockSleeper>();
  client::NetworkLog log_;
  std::unique_ptr<AccessRedeemController> controller_;
  std::vector<RedeemPhase> phases_;
};

}  // namespace qor::redeem::test
