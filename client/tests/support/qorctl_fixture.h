// The real qorctl as a child process, the way a person or a script runs it: a user data
// folder of its own and a fresh stand-in service it talks to over HTTP.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/storage/session_store.h"
#include "devservice_process.h"
#include "stand_in_session.h"

namespace qor::test {

struct QorctlOutput {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  // Standard output as one JSON object.
  QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
  // Standard output's lines as JSON objects (a pipe gets one compact object per line).
  std::vector<QJsonObject> lines() const {
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
      if (!line.trimmed().isEmpty()) objects.push_back(QJsonDocument::fromJson(line).object());
    }
    return objects;
  }
};

class QorctlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(home_.isValid());
  }

  // The client's data folder of this user, where qorctl finds the stored session.
  std::string folder() const { return (home_.path() + "/com.qor/qor_client").toStdString(); }
  std::shared_ptr<storage::PreferencesStore> preferences() const {
    return std::make_shared<storage::PreferencesStore>(folder() + "/shared_preferences.json");
  }
  storage::SessionStore store() const {
    return storage::SessionStore(std::make_shared<storage::FileSecureStorage>(folder() + "/secure_storage.json"),
                                 preferences());
  }

  nlohmann::json control(const std::string& path, const nlohmann::json& body) {
    return nlohmann::json::parse(
        devservice::test::httpCall("POST", service_.url("/_control" + path), body.dump()).body);
  }
  // How often the service answered `path` so far.
  int calls(const std::string& path) {
    auto log = nlohmann::json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body);
    return log["counts"].value(path, 0);
  }

  // A session at the service, stored as a sign-in in this user's folder would.
  nlohmann::json signIn(const nlohmann::json& seed = nlohmann::json::object()) {
    nlohmann::json s = control("/sessions", seed);
    auto st = store();
    EXPECT_TRUE(async::waitFor(st.save(persistedSession(s))));
    return s;
  }

  // This user's data folder (XDG_DATA_HOME, LOCALAPPDATA), a home and state folder of
  // its own (the client log goes there, never into the real home) and the service's
  // address.
  QProcessEnvironment qorctlEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.filePath("home"));
    env.insert("XDG_STATE_HOME", home_.filePath("state"));
    env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    env.insert("XDG_CACHE_HOME", home_.filePath("cache"));
    env.insert("XDG_DATA_HOME", home_.path());
    env.insert("LOCALAPPDATA", home_.path());
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    return env;
  }

  // qorctl with this user's data folder (XDG_DATA_HOME, LOCALAPPDATA) and the service's
  // address; killed when it has not ended within `timeoutMs`.
  QorctlOutput runQorctl(const QStringList& args, int timeoutMs = 30000) {
    QProcess process;
    process.setProcessEnvironment(qorctlEnvironment());
    process.start(QStringLiteral(QORCTL_EXE), args);
    if (!process.waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished();
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
  }

  devservice::test::DevServiceProcess service_;
  QTemporaryDir home_;
};

}  // namespace qor::test
