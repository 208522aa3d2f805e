// An update from announcement to the updater, with nothing made for the test in between:
// a release packed and signed with the release tool and the development key is published
// on the stand-in service; qorctl finds it and hands it to the agent as it is installed
// (the real program, in an install folder of the test's own beside a stub updater); the
// agent downloads the package from the permitted host on port 443, verifies it with its
// built-in key and stages it, and starts the updater the package brought.
//
// The permitted host resolves to loopback through /etc/hosts, and the test's certificate
// authority is trusted through the system CA bundle that libcurl reads: both are files of
// the test's own bound over the system's, in the network and mount namespaces the
// wrapper script gave this binary, so the agent takes its ordinary way through name
// resolution and certificate checks and the machine never sees either change.
#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <curl/curl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_harness.h"
#include "core/updates/update_apply_state.h"
#include "devservice_process.h"
#include "file_text.h"
#include "https_server.h"
#include "json_util.h"
#include "own_namespaces.h"
#include "test_install.h"
#include "test_package.h"
#include "test_pki.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using agent::testing_support::AgentLaunch;
using agent::testing_support::AgentProcess;
using agent::update_testing::HttpsServer;
using agent::update_testing::Reply;

const std::string kHost = QOR_UPDATE_HOST_NAME;
const std::string kVersion = "0.1.66";
const std::string kDownloadPage = "https://qor.example/download/" + kVersion;

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};


// The CA bundle libcurl reads when a transfer names none: the file the agent trusts.
fs::path curlDefaultCaFile() {
  CURL* handle = curl_easy_init();
  char* path = nullptr;
  if (handle != nullptr) (void)curl_easy_getinfo(handle, CURLINFO_CAINFO, &path);
  fs::path file = path != nullptr ? fs::path(path) : fs::path();
  curl_easy_cleanup(handle);
  return file;
}

using agent::update_testing::SignedPackage;

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(service_.ok());
    Status own = test::prepare_own_namespaces();
    ASSERT_TRUE(own.ok()) << own.error().to_string();

    pki_ = agent::update_testing::make_test_pki(path("pki"), kHost);
    // The machine's own hosts and trusted authorities stay as they are; the test adds
    // its host name and its authority to copies of them.
    const fs::path caFile = curlDefaultCaFile();
    ASSERT_FALSE(caFile.empty()) << "libcurl names no CA bundle of its own";
    ASSERT_TRUE(overlay(caFile, test_support::read_file(caFile) + "\n" + test_support::read_file(pki_.ca_cert)));
    ASSERT_TRUE(overlay("/etc/hosts", test_support::read_file("/etc/hosts") + "\n127.0.0.1 " + kHost + "\n"));

    // The agent's download helper runs as its own account and must reach its program in
    // the install folder, as it reaches /opt/qor (a temporary folder starts as 0700).
    fs::permissions(path(""), fs::perms(0755));
    const fs::path agentExe =
        agent::update_testing::make_test_install(path("install"), QOR_AGENT_EXE, recordPath());
    agent_ = std::make_unique<AgentProcess>(path("agent"), "", AgentLaunch{agentExe, {}});
  }
  void TearDown() override {
    agent_.reset();
    server_.reset();
    boundFiles_.clear();
  }

  fs::path path(const std::string& name) const { return fs::path(root_.path().toStdString()) / name; }
  fs::path recordPath() const { return path("updater-record"); }
  fs::path updateDir() const { return agent_->data_dir() / "update"; }

  // Binds a file holding `text` over `target` for the rest of the test.
  bool overlay(const fs::path& target, const std::string& text) {
    const fs::path source = path("overlay-" + std::to_string(boundFiles_.size()));
    std::ofstream(source) << text;
    fs::permissions(source, fs::perms(0644));
    Result<test::BoundFile> bound = test::BoundFile::bind(source, target);
    EXPECT_TRUE(bound.ok()) << bound.error().to_string();
    if (!bound) return false;
    boundFiles_.push_back(std::make_unique<test::BoundFile>(std::move(bound).value()));
    return true;
  }

  // A release folder as the build makes one, packed and then signed with `key`.
  SignedPackage releaseTool(const std::string& name, const fs::path& key) {
    const fs::path folder = path(name);
    fs::create_directories(folder / "agent");
    std::ofstream(folder / "agent" / "qor-agent") << "agent " << kVersion << "\n";
    std::ofstream(folder / "agent" / "qor-updater") << agent::update_testing::stub_updater("package", recordPath());
    std::ofstream(folder / "qor_client") << "client " << kVersion << "\n";
    for (const char* program : {"agent/qor-agent", "agent/qor-updater", "qor_client"}) {
      fs::permissions(folder / program, fs::perms(0755));
    }
    const SignedPackage made = agent::update_testing::release_tool_package(QOR_RELEASE_EXE, folder,
                                                                           path(name + ".zip"), kVersion, "linux", key);
    EXPECT_EQ(made.error, "");
    return made;
  }

  // Serves `package` at `urlPath` over HTTPS on port 443 with `pki`'s certificate and
  // announces it on the stand-in service as the newest release.
  void publish(const SignedPackage& package, const std::string& urlPath,
               const agent::update_testing::TestPki& pki) {
    server_.reset();  // one server at a time holds port 443
    server_ = std::make_unique<HttpsServer>(pki.server_cert, pki.server_key, 443);
    server_->route(urlPath, Reply{.body = package.bytes});
    const json::Json manifest{{"version", kVersion},
                              {"url", kDownloadPage},
                              {"package_url", "https://" + kHost + urlPath},
                              {"package_sha256", package.sha256},
                              {"package_sig", package.sig}};
    const auto answer = devservice::test::httpCall("POST", service_.url("/_control/updates/release"),
                                                   json::Json{{"manifest", manifest}}.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // qorctl as the signed-in user runs it: the agent's token in that user's home, the
  // stand-in service as the API. Standard output is a pipe, so states come as JSON lines.
  ProgramRun qorctl(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(agent_->home().string()));
    env.remove("LOCALAPPDATA");
    env.insert("QOR_AGENT_PIPE", QString::fromStdString(agent_->socket_path().string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString(path("user-data").string()));
    env.insert("XDG_STATE_HOME", QString::fromStdString(path("user-state").string()));
    env.insert("QOR_API_BASE_URL", QString::fromStdString(service_.url("")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QORCTL_EXE), args);
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
    }
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
  }

  static std::vector<QJsonObject> jsonLines(const std::string& out) {
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
      if (!line.trimmed().isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
  }
  static std::vector<std::string> states(const std::string& out) {
    std::vector<std::string> names;
    for (const QJsonObject& line : jsonLines(out)) names.push_back(line["state"].toString().toStdString());
    return names;
  }

  QTemporaryDir root_;
  devservice::test::DevServiceProcess service_;
  agent::update_testing::TestPki pki_;
  std::vector<std::unique_ptr<test::BoundFile>> boundFiles_;
  std::unique_ptr<AgentProcess> agent_;
  std::unique_ptr<HttpsServer> server_;
};

TEST_F(UpdateEndToEnd, TheAnnouncedReleaseIsDownloadedVerifiedStagedAndHandedToItsUpdater) {
  const SignedPackage package = releaseTool("release", QOR_DEV_SIGNING_KEY_FILE);
  const std::string urlPath = "/linux/qor-" + kVersion + ".zip";
  publish(package, urlPath, pki_);

  const ProgramRun check = qorctl({"update", "check"});
  ASSERT_EQ(check.exitCode, 30) << check.err;  // a newer release is announced
  const std::vector<QJsonObject> found = jsonLines(check.out);
  ASSERT_EQ(found.size(), 1u) << check.out;
  EXPECT_EQ(found[0]["version"].toString().toStdString(), kVersion);
  EXPECT_EQ(found[0]["package_url"].toString().toStdString(), "https://" + kHost + urlPath);
  EXPECT_EQ(found[0]["has_package"], true);

  const ProgramRun apply = qorctl({"update", "apply"});
  EXPECT_EQ(apply.exitCode, 0) << apply.err;
  // Handed over, downloading (as often as the polls caught it), then the restart.
  const std::vector<std::string> seen = states(apply.out);
  ASSERT_GE(seen.size(), 3u) << apply.out;
  EXPECT_EQ(seen.front(), "starting");
  EXPECT_EQ(seen.back(), "restarting");
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "downloading") << apply.out;

  // The release's own updater ran, from the agent's update folder, given the breadcrumb.
  const std::vector<std::string> record = agent::update_testing::wait_updater_record(recordPath());
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0], "package");
  EXPECT_EQ(record[1], (updateDir() / "qor-updater").string());
  EXPECT_EQ(record[2], (updateDir() / "breadcrumb.json").string());
  auto crumb = json::parse(test_support::read_file(updateDir() / "breadcrumb.json"));
  ASSERT_TRUE(crumb.ok());
  EXPECT_EQ(crumb->value("version", ""), kVersion);
  EXPECT_EQ(crumb->value("staging_dir", ""), (updateDir() / "staging-1").string());
  EXPECT_EQ(crumb->value("install_dir", ""), path("install").string());
  // Staged as packed, in the folder of the agent's first job.
  EXPECT_EQ(test_support::read_file(updateDir() / "staging-1" / "qor_client"), "client " + kVersion + "\n");
  EXPECT_EQ(test_support::read_file(updateDir() / "staging-1" / "agent" / "qor-agent"), "agent " + kVersion + "\n");

  // One download, by name from the permitted host on the default port, and verified.
  const std::vector<std::string> requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET " + urlPath + " HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("\r\nHost: " + kHost + "\r\n"), std::string::npos) << requests[0];
  EXPECT_TRUE(agent_->log().wait_for("update: package verified (sha256 + ed25519)").has_value());
}

TEST_F(UpdateEndToEnd, APackageTheAgentCannotTrustEndsInTheErrorWithTheDownloadPage) {
  // Trusted by nobody here: the same host name under an authority of its own.
  const auto stranger = agent::update_testing::make_test_pki(path("stranger-pki"), kHost);
  const fs::path otherKey = path("other-key.hex");
  ASSERT_EQ(agent::update_testing::run_tool(QOR_RELEASE_EXE, {"keygen", otherKey.string()}).code, 0);
  struct Case {
    const char* name;
    std::string urlPath;
    SignedPackage package;
    const agent::update_testing::TestPki* pki;
    std::string agentLog;
  };
  const Case cases[] = {
      {"served under an unknown authority", "/linux/a.zip", releaseTool("a", QOR_DEV_SIGNING_KEY_FILE), &stranger,
       "update failed: download request failed: SSL certificate problem"},
      {"signed with a key the agent was not built with", "/linux/b.zip", releaseTool("b", otherKey), &pki_,
       "update failed: signature verification failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.package, c.urlPath, *c.pki);
    const ProgramRun apply = qorctl({"update", "apply"});
    EXPECT_EQ(apply.exitCode, 2) << apply.err;
    const std::vector<QJsonObject> lines = jsonLines(apply.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["state"], "starting");
    EXPECT_EQ(lines.back()["state"], "error") << apply.out;
    EXPECT_EQ(lines.back()["message"].toString(), updates::kUpdateFailedMessage);
    EXPECT_EQ(lines.back()["url"].toString().toStdString(), kDownloadPage);
    EXPECT_TRUE(agent_->log().wait_for(c.agentLog).has_value()) << c.agentLog;
  }
  EXPECT_FALSE(fs::exists(recordPath())) << "no updater ran";
  EXPECT_FALSE(fs::exists(updateDir() / "breadcrumb.json"));
}

}  // namespace
}  // namespace qor
