// The two agent calls an update needs, behind an interface so the apply controller can
// be driven by a scripted agent in tests and by the real AgentClient in the app.
#pragma once

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <memory>

#include "core/async/task.h"
#include "core/vpn/agent_client.h"
#include "core/vpn/agent_client_result.h"

namespace qor::updates {

class UpdateAgent {
 public:
  virtual ~UpdateAgent() = default;
  // "update.apply": whether the agent accepted the package.
  virtual async::Task<client::AgentResult<bool>> updateApply(QString url, QString sha256, QString sig,
                                                            QString version) = 0;
  // "update.status": the agent's update phase object ({"phase": "downloading", ...}).
  virtual async::Task<client::AgentResult<nlohmann::json>> updateStatus() = 0;
};

// The real agent, over its pipe. The client must outlive the adapter.
class AgentClientUpdateAgent : public UpdateAgent {
 public:
  explicit AgentClientUpdateAgent(client::AgentClient& agent) : agent_(agent) {}

  async::Task<client::AgentResult<bool>> updateApply(QString url, QString sha256, QString sig,
                                                    QString version) override {
    return agent_.updateApply(std::move(url), std::move(sha256), std::move(sig), std::move(version));
  }
  async::Task<client::AgentResult<nlohmann::json>> updateStatus() override { return agent_.updateStatus(); }

 private:
  client::AgentClient& agent_;
};

}  // namespace qor::updates
