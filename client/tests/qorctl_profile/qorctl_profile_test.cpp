#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <regex>

#include "core/vpn/vpn_json.h"
#include "json_util.h"

namespace qor::vpn {
namespace {

const QString kFixtures = QStringLiteral(SPLIT_FIXTURES);
const QString kServer = kFixtures + QStringLiteral("/server_profile.json");
const QString kSecret = QStringLiteral("00112233445566778899aabbccddeeff00112233");

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class QorctlProfile : public testing::Test {
 protected:
  // Runs qorctl with this test's own data and state folders, so the user's stored
  // settings come from `prefs()` and nothing touches the real home.
  Outcome qorctl(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home_.filePath("data"));
    env.insert("XDG_STATE_HOME", home_.filePath("state"));
    env.remove("LOCALAPPDATA");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), QStringList{"profile"} + args);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
  }
  void storePrefs(const QByteArray& json) {
    const QString dir = home_.filePath("data/com.qor/qor_client");
    QDir().mkpath(dir);
    QFile file(dir + "/shared_preferences.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
  }
  QString writeFile(const QString& name, const QByteArray& text) {
    QFile file(home_.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
  }

  QTemporaryDir home_;
};

Json parsed(const std::string& text) { return Json::parse(text); }

Json fixture(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return Json::parse(file.readAll().toStdString());
}

TEST_F(QorctlProfile, PrintsTheGoldenRunProfileWithANamedInterfaceInOurKeyOrder) {
  const Outcome run = qorctl({kServer, "--clash-port", "23456", "--clash-secret", kSecret});
  ASSERT_EQ(run.code, 0) << run.err;
  Json profile = parsed(run.out);
  const std::string name = profile["inbounds"][0]["interface_name"];
  EXPECT_TRUE(std::regex_match(name, std::regex("qor-tun-[0-9a-f]{6}"))) << name;
  profile["inbounds"][0]["interface_name"] = "qor-tun";
  const Json golden = fixture(kFixtures + "/run_profile_default.json");
  EXPECT_EQ(json::dump_pretty(profile), json::dump_pretty(golden));
  // For a program (a pipe here): one compact line in our key order.
  EXPECT_EQ(run.out, json::dump_compact(parsed(run.out)) + "\n");
}

TEST_F(QorctlProfile, TakesTheSplitSettingsFromAFileWhenGiven) {
  const QString split = writeFile("split.json", R"({"mode":"default_direct","bypass_ru":true,
      "url_rules":[{"pattern":"work.example","kind":"exact","direction":"vpn","enabled":true}],
      "app_rules":[{"id":"chat.exe","label":"Chat","direction":"vpn","enabled":true}]})");
  const Outcome run = qorctl({kServer, "--split", split});
  ASSERT_EQ(run.code, 0) << run.err;
  const Json route = parsed(run.out)["route"];
  EXPECT_EQ(route["final"], "direct");
  EXPECT_EQ(json::dump_compact(route["rules"]),
            R"([{"protocol":"dns","outbound":"dns-out"},{"ip_is_private":true,"outbound":"direct"},)"
            R"({"process_name":["chat.exe"],"outbound":"vless-reality"},)"
            R"({"domain":["work.example"],"outbound":"vless-reality"}])");
}

TEST_F(QorctlProfile, UsesTheUsersStoredSplitSettingsOtherwise) {
  storePrefs(R"({"qor.vpn.split.bypass_ru":false,
                 "qor.vpn.split.url_rules":"[{\"pattern\":\"a.com\",\"kind\":\"suffix\",\"enabled\":false}]"})");
  const Outcome run = qorctl({kServer});
  ASSERT_EQ(run.code, 0) << run.err;
  const Json profile = parsed(run.out);
  // Nothing enabled and the Russian switch off: the server's routing stays as it was.
  EXPECT_EQ(json::dump_compact(profile["route"]["rules"]),
            R"([{"protocol":"dns","outbound":"dns-out"},{"ip_is_private":true,"outbound":"direct"}])");
  EXPECT_EQ(profile["dns"], fixture(kServer)["dns"]);
}

TEST_F(QorctlProfile, DrawsARandomStatisticsEndpointWithoutTheClashOptions) {
  const Outcome run = qorctl({kServer});
  ASSERT_EQ(run.code, 0) << run.err;
  const Json clash = parsed(run.out)["experimental"]["clash_api"];
  const std::string controller = clash["external_controller"];
  std::smatch port;
  ASSERT_TRUE(std::regex_match(controller, port, std::regex(R"(127\.0\.0\.1:(\d+))"))) << controller;
  EXPECT_GE(std::stoi(port[1]), 20000);
  EXPECT_LE(std::stoi(port[1]), 39999);
  EXPECT_TRUE(std::regex_match(clash["secret"].get<std::string>(), std::regex("[0-9a-f]{40}")));
}

TEST_F(QorctlProfile, RejectsUnusableFiles) {
  struct Case {
    QStringList args;
    const char* err;
  };
  const QString badSplit = writeFile("bad-split.json", R"({"mode":"sideways"})");
  const QString notJson = writeFile("server.txt", "not json");
  for (const auto& [args, err] : std::initializer_list<Case>{
           {{home_.filePath("missing.json")}, "cannot read"},
           {{notJson}, "is not JSON (line 1, column"},
           {{kServer, "--split", badSplit}, "mode is not"}}) {
    const Outcome run = qorctl(args);
    EXPECT_EQ(run.code, 5) << args.join(' ').toStdString();
    EXPECT_NE(run.err.find(err), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
}  // namespace qor::vpn
