/*
 * Checks the three single-line texts the network log writes for an HTTP exchange. A request line
 * shows whether it carries authorization. A response line shows the status and the body size. A
 * failure line shows the failure kind plus only the fields the failure has. Each line starts with
 * its own arrow or cross, then the method and the full URL with its query.
 */
#include "core/netlog/network_log_lines.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonObject>

namespace qor::client {
namespace {

const QUrl kUrl(QStringLiteral("https://api.example.test/me/profile?x=1"));

TEST(NetworkLogLinesTest, RequestLineSaysWhetherItCarriesAuthorization) {
  EXPECT_EQ(httpRequestLine(QStringLiteral("GET"), kUrl, true),
            QStringLiteral("→ GET https://api.example.test/me/profile?x=1 auth=yes"));
  EXPECT_EQ(httpRequestLine(QStringLiteral("POST"), kUrl, false),
            QStringLiteral("→ POST https://api.example.test/me/profile?x=1 auth=no"));
}

// The size depends on the body kind. An empty body is 0. Text counts characters: "héllo" gives 5
// where its UTF-8 form has 6 bytes. Raw bytes count bytes. JSON counts its compact form, {"a":1},
// which is 7.
TEST(NetworkLogLinesTest, ResponseLineCountsTheBodyByItsKind) {
  struct Case {
    HttpBody body;
    const char* size;
  };
  const Case cases[] = {
      {std::monostate{}, "0"},
      {QStringLiteral("héllo"), "5"},
      {QByteArray("\x01\x02\x03", 3), "3"},
      {QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}), "7"},  // {"a":1}
  };
  for (const Case& c : cases) {
    EXPECT_EQ(httpResponseLine(200, QStringLiteral("GET"), kUrl, c.body),
              QStringLiteral("← 200 GET https://api.example.test/me/profile?x=1 (%1 bytes)")
                  .arg(QString::fromUtf8(c.size)));
  }
}

TEST(NetworkLogLinesTest, FailureLineAddsOnlyWhatTheFailureHas) {
  // No status, an empty message and an empty body, so only the type follows the URL.
  HttpFailure bare{HttpFailureKind::connectionTimeout, std::nullopt, QString(), std::monostate{}};
  EXPECT_EQ(httpFailureLine(QStringLiteral("GET"), kUrl, bare),
            QStringLiteral("✗ GET https://api.example.test/me/profile?x=1 type=connectionTimeout"));

  // With every field present they follow the type in a fixed order: status, err, body.
  HttpFailure full{HttpFailureKind::badResponse, 401, QStringLiteral("denied"),
                   QStringLiteral("{\"code\":\"x\"}")};
  EXPECT_EQ(httpFailureLine(QStringLiteral("GET"), kUrl, full),
            QStringLiteral("✗ GET https://api.example.test/me/profile?x=1 type=badResponse "
                           "status=401 err=denied body={\"code\":\"x\"}"));
}

// A 1000-character body keeps its first 300 characters and ends with an ellipsis.
TEST(NetworkLogLinesTest, LongFailureBodyIsCutTo300CharactersAndMarked) {
  HttpFailure failure{HttpFailureKind::badResponse, 500, QString(), QString(1000, QLatin1Char('b'))};
  const QString line = httpFailureLine(QStringLiteral("POST"), kUrl, failure);
  EXPECT_TRUE(line.endsWith(QStringLiteral(" body=") + QString(300, QLatin1Char('b')) +
                            QStringLiteral("…")))
      << line.toStdString();
}

}  // namespace
}  // namespace qor::client
