#include "core/updates/latest_update.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

namespace qor::updates {
namespace {

QJsonObject object(const char* json) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
  EXPECT_TRUE(doc.isObject()) << json;
  return doc.object();
}

TEST(LatestUpdateTest, ReadsEveryMemberOfAFullManifest) {
  auto parsed = parseLatestUpdate(object(R"({
    "version": "0.1.66", "url": "https://example.test/download",
    "package_url": "https://dl.example.test/qor-0.1.66.zip",
    "package_sha256": "ab01", "package_sig": "cd02",
    "released_at": "2026-12-01T10:00:00Z", "sha256": "ef03", "notes": "fixes",
    "size_bytes": 12345678})"));
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(parsed->version, QStringLiteral("0.1.66"));
  EXPECT_EQ(parsed->url, QStringLiteral("https://example.test/download"));
  EXPECT_EQ(parsed->packageUrl, QStringLiteral("https://dl.example.test/qor-0.1.66.zip"));
  EXPECT_EQ(parsed->packageSha256, QStringLiteral("ab01"));
  EXPECT_EQ(parsed->packageSig, QStringLiteral("cd02"));
  ASSERT_TRUE(parsed->releasedAt.has_value());
  EXPECT_EQ(parsed->releasedAt->toUTC().toString(Qt::ISODate), QStringLiteral("2026-12-01T10:00:00Z"));
  EXPECT_TRUE(parsed->hasPackage());
}

TEST(LatestUpdateTest, AcceptsAManifestWithOnlyTheRequiredMembersOrNulls) {
  for (const char* json : {R"({"version": "0.2", "url": "https://example.test/d"})",
                           R"({"version": "0.2", "url": "https://example.test/d", "package_url": null,
                               "package_sha256": null, "package_sig": null, "released_at": null,
                               "sha256": null, "notes": null, "size_bytes": null, "extra": [1]})"}) {
    auto parsed = parseLatestUpdate(object(json));
    ASSERT_TRUE(parsed) << json << ": " << parsed.error().to_string();
    EXPECT_EQ(parsed->version, QStringLiteral("0.2"));
    EXPECT_FALSE(parsed->releasedAt.has_value());
    EXPECT_FALSE(parsed->hasPackage());
  }
}

TEST(LatestUpdateTest, RefusesAManifestWithAMissingOrMistypedMember) {
  struct Case {
    const char* json;
    const char* member;  // named in the error
  };
  const Case cases[] = {
      {R"({"url": "u"})", "version"},
      {R"({"version": null, "url": "u"})", "version"},
      {R"({"version": 66, "url": "u"})", "version"},
      {R"({"version": "0.2"})", "url"},
      {R"({"version": "0.2", "url": ["u"]})", "url"},
      {R"({"version": "0.2", "url": "u", "package_url": 1})", "package_url"},
      {R"({"version": "0.2", "url": "u", "package_sha256": {}})", "package_sha256"},
      {R"({"version": "0.2", "url": "u", "package_sig": true})", "package_sig"},
      {R"({"version": "0.2", "url": "u", "released_at": "yesterday"})", "released_at"},
      {R"({"version": "0.2", "url": "u", "released_at": 1733000000})", "released_at"},
      {R"({"version": "0.2", "url": "u", "sha256": 5})", "sha256"},
      {R"({"version": "0.2", "url": "u", "notes": ["a"]})", "notes"},
      {R"({"version": "0.2", "url": "u", "size_bytes": "12"})", "size_bytes"},
      {R"({"version": "0.2", "url": "u", "size_bytes": 12.5})", "size_bytes"},
  };
  for (const Case& c : cases) {
    auto parsed = parseLatestUpdate(object(c.json));
    ASSERT_FALSE(parsed) << c.json;
    EXPECT_NE(parsed.error().to_string().find(std::string("\"") + c.member + "\""), std::string::npos)
        << c.json << ": " << parsed.error().to_string();
  }
}

TEST(LatestUpdateTest, HasPackageOnlyWithAddressDigestAndSignatureAllNonEmpty) {
  struct Case {
    const char* url;
    const char* sha256;
    const char* sig;
    bool hasPackage;
  };
  const Case cases[] = {
      {"https://dl/p.zip", "ab", "cd", true},
      {"", "ab", "cd", false},
      {"https://dl/p.zip", "", "cd", false},
      {"https://dl/p.zip", "ab", "", false},  // unsigned: only the browser can install it
  };
  for (const Case& c : cases) {
    LatestUpdate u{QStringLiteral("0.2"), QStringLiteral("https://example.test/d"),
                   QString::fromUtf8(c.url), QString::fromUtf8(c.sha256), QString::fromUtf8(c.sig),
                   std::nullopt};
    EXPECT_EQ(u.hasPackage(), c.hasPackage) << c.url << " " << c.sha256 << " " << c.sig;
  }
}

}  // namespace
}  // namespace qor::updates
