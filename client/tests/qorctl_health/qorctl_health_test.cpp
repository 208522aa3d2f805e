// `qorctl tunnel-ping` as a person runs it: a child process whose targets are the
// stand-in service's connectivity check and a loopback port nobody listens on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QProcess>
#include <QtNetwork/QTcpServer>

#include "devservice_process.h"

namespace qor::client {
namespace {

using nlohmann::json;

struct QorctlRun {
  int exitCode = -1;
  json out;
  QString err;
};

QorctlRun tunnelPing(const QString& targets) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QOR_PING_TARGETS"), targets);
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QORCTL_EXE), {QStringLiteral("tunnel-ping")});
  EXPECT_TRUE(process.waitForFinished(60000));
  return {process.exitCode(), json::parse(process.readAllStandardOutput().toStdString(), nullptr, false),
          QString::fromUtf8(process.readAllStandardError())};
}

QString closedTarget() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  const quint16 port = server.serverPort();
  server.close();
  return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(port);
}

TEST(QorctlTunnelPing, PrintsTheSamplesOfTheFirstTargetThatAnswers) {
  devservice::test::DevServiceProcess service;
  ASSERT_TRUE(service.ok());
  const QString answering = QString::fromStdString(service.url("/generate_204"));
  const QString closed = closedTarget();
  QorctlRun run = tunnelPing(closed + "," + answering);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  ASSERT_TRUE(run.out.is_object()) << run.err.toStdString();
  EXPECT_EQ(run.out["ok"], true);
  ASSERT_EQ(run.out["samples"].size(), 3u);
  for (const json& sample : run.out["samples"]) EXPECT_TRUE(sample.is_number_integer());
  EXPECT_TRUE(run.out["avg_ms"].is_number_integer());
  EXPECT_EQ(run.out["targets"], json({closed.toStdString(), answering.toStdString()}));
}

TEST(QorctlTunnelPing, NoAnsweringTargetIsReportedNotFailed) {
  QorctlRun run = tunnelPing(closedTarget());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out["ok"], false);
  EXPECT_EQ(run.out["samples"], json({nullptr, nullptr, nullptr}));
  EXPECT_TRUE(run.out["avg_ms"].is_null());
}

}  // namespace
}  // namespace qor::client
