// A signed-in client core against a fresh stand-in service: stores in a temporary
// folder, the app's composition root with recording callbacks, and helpers to steer the
// service through its control endpoints.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <vector>

#include "core/async/delay.h"
#include "app/root/app_root.h"
#include "devservice_process.h"
#include "support/stand_in_session.h"

namespace qor::api::test {

using nlohmann::json;

inline std::string text(const QString& s) { return s.toStdString(); }

class ApiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << "the stand-in service did not start";
    ASSERT_TRUE(dir_.isValid());
    root_ = std::make_unique<app::AppRoot>(rootOptions());
  }

  // The root over the fixture's files and service, reporting and signing out into the
  // fixture's records.
  app::AppRootOptions rootOptions() {
    app::AppRootOptions options = offlineOptions();
    options.apiBaseUrl = QUrl(QString::fromStdString(service_.url("")));
    options.reportDiagnostic = [this](client::DiagnosticKind kind, const QString& detail) {
      reports_.push_back(text(client::diagnosticKindName(kind)) + ": " + text(detail));
    };
    options.signOutAfterSessionLost = [this]() -> async::Task<void> {
      ++signOuts_;
      // Long enough for a second lost-session call to arrive while this one runs.
      co_await async::delay(std::chrono::milliseconds(100));
    };
    return options;
  }
  // The same stores, but an API address where nothing listens.
  app::AppRootOptions offlineOptions() {
    app::AppRootOptions options;
    options.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
    options.preferencesFile = (dir_.path() + "/shared_preferences.json").toStdString();
    options.secureStorageFile = (dir_.path() + "/secure_storage.json").toStdString();
    options.machineGuid = [] { return Result<std::string>(std::string("test-machine-id")); };
    return options;
  }

  json control(const std::string& path, const json& body) {
    auto answer = devservice::test::httpCall("POST", service_.url("/_control" + path), body.dump());
    return json::parse(answer.body, nullptr, false);
  }
  json requestLog() {
    return json::parse(devservice::test::httpCall("GET", service_.url("/_control/requests")).body);
  }
  int calls(const std::string& path) { return requestLog()["counts"].value(path, 0); }

  // Seeds a session in the service and saves it in the store, as a sign-in would.
  json signIn(const json& seed = json::object()) {
    json s = control("/sessions", seed);
    storage::PersistedSession session = qor::test::persistedSession(s);
    if (s.contains("account_token")) {
      session.accountToken = QString::fromStdString(s["account_token"]);
      session.accountRefresh = QString::fromStdString(s["account_refresh_token"]);
      session.tokenPlane = storage::TokenPlane::device;
    }
    saved_ = session;
    Status st = async::waitFor(store().save(session));
    EXPECT_TRUE(st) << (st ? "" : st.error().to_string());
    return s;
  }

  std::optional<storage::PersistedSession> stored() {
    auto loaded = async::waitFor(store().load());
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : std::nullopt;
  }

  // Runs the tasks side by side on the event loop and returns their results in order.
  template <class T>
  std::vector<T> together(std::vector<async::Task<T>> tasks) {
    std::vector<std::optional<T>> results(tasks.size());
    std::size_t done = 0;
    QEventLoop loop;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      async::spawn(nullptr, std::move(tasks[i]), [&, i](T value) {
        results[i] = std::move(value);
        if (++done == results.size()) loop.quit();
      });
    }
    if (done < results.size()) loop.exec();
    std::vector<T> out;
    for (auto& r : results) out.push_back(std::move(*r));
    return out;
  }

  storage::SessionStore& store() { return root_->sessionStore(); }
  ApiClient& apiClient() { return *root_->apiClient(); }
  MeApi& me() { return *root_->meApi(); }

  devservice::test::DevServiceProcess service_;
  QTemporaryDir dir_;
  std::unique_ptr<app::AppRoot> root_;
  std::vector<std::string> reports_;
  int signOuts_ = 0;
  storage::PersistedSession saved_;
};

template <class T>
const MeApiError* apiError(const MeResult<T>& result) {
  return std::get_if<MeApiError>(&result);
}

}  // namespace qor::api::test
