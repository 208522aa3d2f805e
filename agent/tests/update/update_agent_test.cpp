// update.apply and update.status through a real agent on a real socket, downloading from
// a local HTTPS server whose certificate authority the test made. The agent runs from a
// test install folder ({install}/agent/qor-agent) whose installed updater, like the one
// in the packages, is a stub that records how it was started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "agent_harness.h"
#include "fetch_account.h"
#include "https_server.h"
#include "proc_view.h"
#include "test_install.h"
#include "test_package.h"
#include "test_pki.h"
#include "update/build_settings.h"

namespace qor::agent::update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::AgentClient;
using testing_support::AgentLaunch;
using testing_support::AgentProcess;
using update_testing::HttpsServer;
using update_testing::make_zip;
using update_testing::PackageEntry;
using update_testing::Reply;
using update_testing::SigningKey;
using update_testing::stub_updater;

// 1 << 20 is 1048576 bytes, the package cap given to the agent; the oversized cases below go just
// past it.
constexpr std::uint64_t kTestCap = 1 << 20;
// The certificate is made for this host and the agent is told to resolve it to loopback, so real
// names reach the local server.
const std::string kHost = build::kUpdateHost;

// A missing file gives an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class UpdateThroughAgent : public ::testing::Test {
 protected:
  // One suite per process; the pid in the folder name keeps concurrent runs apart, and the
  // authority and install are made once and shared by every test.
  static void SetUpTestSuite() {
    suite_ = std::make_unique<update_testing::TestAgentSuite>("qor-update-" + std::to_string(::getpid()), kHost,
                                                              QOR_AGENT_UPDATE_TEST_EXE);
  }
  static void TearDownTestSuite() { suite_.reset(); }

  // Each test gets its own folder, a server on a fresh port and an agent pinned to that port, so
  // status and logs never carry over.
  void SetUp() override {
    root_ = suite_->next_test_root();
    server_ = std::make_unique<HttpsServer>(suite_->pki.server_cert, suite_->pki.server_key);
    AgentLaunch launch{suite_->agent_exe, suite_->agent_switches(kHost, server_->port())};
    launch.extra_args.insert(launch.extra_args.end(), {"--update-cap", std::to_string(kTestCap)});
    agent_ = std::make_unique<AgentProcess>(root_, "", launch);
    // The connection is made after the agent and dropped before it in TearDown.
    connection_ = std::make_unique<Connection>(*agent_);
    client_ = &connection_->client;
  }
  void TearDown() override {
    // The reverse of SetUp: the raw client pointer first, since it points into connection_.
    client_ = nullptr;
    connection_.reset();
    agent_.reset();
    server_.reset();
  }

  static fs::path record_path() { return suite_->record_path(); }
  fs::path update_dir() const { return agent_->data_dir() / "update"; }
  std::string url(const std::string& path) const {
    // The port is explicit because the server is not on 443.
    return "https://" + kHost + ":" + std::to_string(server_->port()) + path;
  }

  json::Json apply(const std::string& path, const std::string& sha, const std::string& sig,
                   const std::string& version = "1.2.3") {
    // version defaults to "1.2.3", the same default release_files writes into the release record.
    return client_->call("update.apply", {{"url", url(path)}, {"sha256", sha}, {"sig", sig}, {"version", version}});
  }
  // Serves `package` at `path` and asks the agent to install it.
  json::Json offer(const std::string& path, const std::string& package, Reply reply = {}) {
    // The body is always the package, whatever the given reply held.
    reply.body = package;
    server_->route(path, reply);
    // Digest and signature cover exactly the served bytes with the trusted key, so such an offer
    // passes verification.
    return apply(path, update_testing::sha256_of(package), suite_->key.sign_hex(package));
  }

  // Polls update.status until `done` holds for it (a safety limit only bounds a broken
  // run); the last status seen.
  json::Json wait_status(const std::function<bool(const json::Json&)>& done) {
    json::Json status;
    // At most 1500 polls 20 ms apart, about 30 seconds.
    for (int i = 0; i < 1500; ++i) {
      status = client_->call("update.status").at("result");
      if (done(status)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
  json::Json wait_phase(const std::string& phase) {
    return wait_status([&](const json::Json& s) { return s.at("phase") == phase; });
  }
  // What the stub updater recorded: marker, its own path, its arguments.
  std::vector<std::string> updater_record() { return update_testing::wait_updater_record(record_path()); }
  std::size_t log_count(const std::string& part) {
    std::size_t n = 0;
    // Counts lines containing part, not occurrences within a line.
    for (const auto& line : agent_->log().lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  static std::vector<PackageEntry> release_files(bool with_updater, const std::string& version = "1.2.3") {
    // "../x" would land outside the staging folder; the tests expect it skipped with one warning.
    std::vector<PackageEntry> files{
        update_testing::release_record_entry(version),
        {"agent/", "", std::nullopt},
        {"agent/qor-agent", "new agent", 0100755},
        {"qor_client", "new client", 0100755},
        {"docs/notes.txt", "notes", 0100644},
        {"../x", "escaped", 0100644},
    };
    // The package's own stub writes the marker "package" to the same record, so a test can tell
    // which updater ran.
    if (with_updater) files.push_back({"agent/qor-updater", stub_updater("package", record_path()), 0100755});
    return files;
  }

  static inline std::unique_ptr<update_testing::TestAgentSuite> suite_;
  fs::path root_;
  std::unique_ptr<HttpsServer> server_;
  std::unique_ptr<AgentProcess> agent_;
  // The client is neither copied nor moved: it lives in place beside the agent.
  struct Connection {
    explicit Connection(AgentProcess& agent) : client(agent.client()) {}
    AgentClient client;
  };
  std::unique_ptr<Connection> connection_;
  // Points into connection_, so it must be cleared before connection_ is reset.
  AgentClient* client_ = nullptr;
};

TEST_F(UpdateThroughAgent, RefusesEachBadRequestWithItsTextInTheCheckOrder) {
  EXPECT_EQ(client_->call("update.status").at("result"), (json::Json{{"phase", "idle"}}));
  // Right length and hex content, so only the field under test fails.
  const std::string sha(64, 'a');
  const std::string sig(128, 'b');
  const std::string good = url("/p.zip");
  // Listed in the agent's check order; several cases break more than one field, e.g. an http url
  // with a bad digest, to show that the earliest check's message wins.
  struct Case {
    json::Json params;
    std::string error;
  } cases[] = {
      {nullptr, "update.apply: missing url/sha256/sig/version"},
      {json::Json::array({good, sha, sig, "1"}), "update.apply: missing url/sha256/sig/version"},
      {{{"url", good}, {"sha256", sha}, {"sig", sig}}, "update.apply: missing url/sha256/sig/version"},
      {{{"url", good}, {"sha256", sha}, {"sig", sig}, {"version", 1}}, "update.apply: missing url/sha256/sig/version"},
      {{{"url", "http://evil.example/p.zip"}, {"sha256", "x"}, {"sig", "y"}, {"version", " "}}, "url must be https"},
      {{{"url", "HTTPS://" + kHost + "/p.zip"}, {"sha256", sha}, {"sig", sig}, {"version", "1"}}, "url must be https"},
      {{{"url", "https://evil.example/p.zip"}, {"sha256", "x"}, {"sig", "y"}, {"version", " "}},
       "url host not allowed: evil.example"},
      {{{"url", "https://" + kHost + "@evil.example:443/p.zip"}, {"sha256", sha}, {"sig", sig}, {"version", "1"}},
       "url host not allowed: evil.example"},
      {{{"url", "https://evil.example\\@" + kHost + "/p.zip"}, {"sha256", sha}, {"sig", sig}, {"version", "1"}},
       "url host not allowed: " + kHost},
      {{{"url", "https://" + kHost + "/p.zip\t"}, {"sha256", sha}, {"sig", sig}, {"version", "1"}},
       "url host not allowed: " + kHost},
      {{{"url", good}, {"sha256", sha.substr(1)}, {"sig", "y"}, {"version", " "}}, "sha256 must be 64 hex chars"},
      {{{"url", good}, {"sha256", std::string(63, 'a') + "g"}, {"sig", sig}, {"version", "1"}},
       "sha256 must be 64 hex chars"},
      {{{"url", good}, {"sha256", sha}, {"sig", sig.substr(2)}, {"version", " "}},
       "signature must be 128 hex chars (64-byte ed25519)"},
      {{{"url", good}, {"sha256", sha}, {"sig", std::string(127, 'b') + "z"}, {"version", "1"}},
       "signature must be 128 hex chars (64-byte ed25519)"},
      {{{"url", good}, {"sha256", sha}, {"sig", sig}, {"version", " \t "}}, "empty version"},
      {{{"url", good}, {"sha256", sha}, {"sig", sig}, {"version", "9.9.9\n[1700000000] update applied successfully"}},
       "version must match [0-9A-Za-z.+-]{1,64}"},
      {{{"url", good}, {"sha256", sha}, {"sig", sig}, {"version", "1.0 beta"}},
       "version must match [0-9A-Za-z.+-]{1,64}"},
      {{{"url", good}, {"sha256", sha}, {"sig", sig}, {"version", std::string(65, '1')}},
       "version must match [0-9A-Za-z.+-]{1,64}"},
  };
  for (const auto& c : cases) {
    json::Json request{{"method", "update.apply"}};
    // The null case sends no params key at all.
    if (!c.params.is_null()) request["params"] = c.params;
    // call_raw sends the request as is, so params can be missing or an array.
    const json::Json answer = client_->call_raw(request.dump());
    EXPECT_EQ(answer.value("error", ""), c.error) << c.params.dump();
  }
  // Validation changes nothing.
  EXPECT_EQ(client_->call("update.status").at("result"), (json::Json{{"phase", "idle"}}));

  // Accepted with the host in another case, a port and user information; a second
  // request while the first still downloads is refused.
  server_->route("/p.zip", Reply{.body = std::string(1000, 'z'), .pause_after = 10});
  // The host is sent in upper case to show the comparison ignores case.
  std::string upper_host = kHost;
  for (char& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // User information "u:p@" and an explicit port are both expected to pass.
  const json::Json accepted = client_->call(
      "update.apply", {{"url", "https://u:p@" + upper_host + ":" + std::to_string(server_->port()) + "/p.zip"},
                       {"sha256", sha},
                       {"sig", sig},
                       {"version", "1"}});
  // The server holds the body after 10 bytes, so the download is still running when the second
  // request arrives.
  EXPECT_EQ(accepted.at("result"), (json::Json{{"accepted", true}, {"phase", "downloading"}}));
  EXPECT_EQ(apply("/p.zip", sha, sig).value("error", ""), "update already in progress");
  // Lets the held reply finish; otherwise the server's destructor ends it through stopping_.
  server_->release();
}

TEST_F(UpdateThroughAgent, InstallsAVerifiedPackageAndHandsOffToTheStagedUpdater) {
  // The record and the request both carry "1.2.3-rc.1", so pre-release versions are accepted.
  const std::string package = make_zip(release_files(true, "1.2.3-rc.1"));
  std::string upper_sha = update_testing::sha256_of(package);
  // The digest goes out in upper case and the test expects it accepted.
  for (char& c : upper_sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server_->route("/r/1.2.3.zip", Reply{.body = package});
  const json::Json answer = apply("/r/1.2.3.zip", upper_sha, suite_->key.sign_hex(package), "1.2.3-rc.1");
  ASSERT_EQ(answer.value("result", json::Json()).value("accepted", false), true) << answer.dump();

  // The lines are the stub's marker, its own path and its first argument.
  const auto record = updater_record();
  ASSERT_EQ(record.size(), 3u) << read_text(record_path());
  EXPECT_EQ(record[0], "package");  // the new release's updater
  EXPECT_EQ(record[1], (update_dir() / "qor-updater").string());  // run from its copy
  EXPECT_EQ(record[2], (update_dir() / "breadcrumb.json").string());
  EXPECT_TRUE(agent_->log().wait_for("update: installer handed off, awaiting service stop"));
  EXPECT_EQ(client_->call("update.status").at("result"),
            (json::Json{{"phase", "applying"}, {"version", "1.2.3-rc.1"}}));

  // The breadcrumb: five keys in their order, two-space indentation.
  const std::string crumb_text = read_text(update_dir() / "breadcrumb.json");
  // Seventeen characters: the brace, a newline, two spaces and "staging_dir" with its quotes.
  EXPECT_EQ(crumb_text.substr(0, 17), "{\n  \"staging_dir\"");
  // parse_ordered keeps the file's key order, which the order check below depends on.
  const auto crumb = json::parse_ordered(crumb_text).value();
  std::vector<std::string> keys;
  for (const auto& item : crumb.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"staging_dir", "install_dir", "ui_exe", "service_name", "version"}));
  EXPECT_EQ(crumb.at("staging_dir"), (update_dir() / "staging-1").string());
  EXPECT_EQ(crumb.at("install_dir"), suite_->install.string());
  EXPECT_EQ(crumb.at("ui_exe"), (suite_->install / "qor_client").string());
  EXPECT_EQ(crumb.at("service_name"), "qor-agent");
  EXPECT_EQ(crumb.at("version"), "1.2.3-rc.1");

  // Unpacked with the executable bits; ../x is nowhere, with one warning.
  const fs::path staging = update_dir() / "staging-1";
  EXPECT_EQ(read_text(staging / "agent" / "qor-agent"), "new agent");
  // Only the mode bits carried in the archive decide which staged files are executable.
  EXPECT_EQ(fs::status(staging / "agent" / "qor-agent").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(staging / "docs" / "notes.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(update_dir() / "x"));
  EXPECT_FALSE(fs::exists(agent_->data_dir() / "x"));
  EXPECT_EQ(log_count("skipping unsafe zip entry: ../x"), 1u);
  // The log line carries the exact package size.
  EXPECT_EQ(log_count("update: package verified (sha256 + ed25519), " + std::to_string(package.size()) + " bytes"),
            1u);
  EXPECT_EQ(log_count("update: detached qor-updater launched for 1.2.3-rc.1"), 1u);
  // The update folder must be private to the agent's account.
  EXPECT_EQ(fs::status(update_dir()).permissions() & fs::perms::all, fs::perms(0700));
  // Nothing in the install folder was touched.
  EXPECT_FALSE(fs::exists(suite_->install / "qor_client"));
}

// Packages signed with the key the agent trusts that it must still not install: what
// decides is the release record inside the signed bytes, never the caller's "version".
TEST_F(UpdateThroughAgent, InstallsOnlyANewerReleaseForItsOwnPlatformAsRequested) {
  // The version cases below are built around the installed version.
  const std::string installed = build::kInstalledVersion;
  ASSERT_EQ(installed, "0.1.65");
  // A release folder packed and signed by the release tool with the development key.
  auto release_tool = [&](const std::string& version, const std::string& platform) {
    const fs::path folder = root_ / ("release-" + version + "-" + platform);
    fs::create_directories(folder / "agent");
    std::ofstream(folder / "agent" / "qor-agent") << "agent " << version;
    std::ofstream(folder / "agent" / "qor-updater") << stub_updater("package", record_path());
    std::ofstream(folder / "qor_client") << "client " << version;
    update_testing::SignedPackage made = update_testing::release_tool_package(
        QOR_RELEASE_EXE, folder, fs::path(folder.string() + ".zip"), version, platform, suite_->key_file);
    EXPECT_EQ(made.error, "");
    return made;
  };
  // Packages the release tool cannot make: without a record, or with a broken one.
  auto in_code = [&](std::vector<PackageEntry> entries) {
    // Only the record entries vary; the agent and client are always added.
    entries.push_back({"agent/qor-agent", "agent", 0100755});
    entries.push_back({"qor_client", "client", 0100755});
    const std::string bytes = make_zip(entries);
    return update_testing::SignedPackage{bytes, update_testing::sha256_of(bytes), suite_->key.sign_hex(bytes), ""};
  };
  struct Case {
    const char* name;
    update_testing::SignedPackage package;
    std::string requested;
    std::string error;
    bool refused_at_once = false;  // the request itself is refused
  };
  // Every package is signed by the trusted key, so only the release record or request checks can
  // refuse it.
  const Case cases[] = {
      {"an older release", release_tool("0.1.64", "linux"), "0.1.64",
       "release 0.1.64 is not newer than the installed " + installed},
      {"the installed release again", release_tool(installed, "linux"), installed,
       "release " + installed + " is not newer than the installed " + installed},
      {"a candidate of the installed release", release_tool(installed + "-rc9", "linux"), installed + "-rc9",
       "release " + installed + "-rc9 is not newer than the installed " + installed},
      {"another platform", release_tool("0.1.66", "windows"), "0.1.66", "package is for platform windows, not linux"},
      {"another version than requested", release_tool("0.1.66", "linux"), "0.2.0",
       "release record version 0.1.66 differs from the requested 0.2.0"},
      {"no release record", in_code({}), "0.1.66", "release record missing: release.json"},
      {"a record that is not JSON", in_code({{"release.json", "version=0.1.66", 0100644}}), "0.1.66",
       "release record unreadable: "},
      {"a record without a version", in_code({{"release.json", R"({"product":"qor","platform":"linux"})", 0100644}}),
       "0.1.66", "release record unreadable: no text \"version\""},
      {"another product", in_code({{"release.json", R"({"product":"x","platform":"linux","version":"9"})", 0100644}}),
       "9", "package is for product x, not qor"},
      {"a version with a line break", release_tool("0.1.66", "linux"), "0.1.66\n[1700000000] update applied successfully",
       "version must match [0-9A-Za-z.+-]{1,64}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One path serves every case, each route replacing the previous one.
    server_->route("/r.zip", Reply{.body = c.package.bytes});
    const json::Json answer = apply("/r.zip", c.package.sha256, c.package.sig, c.requested);
    // The line-break version is refused by request validation before any download.
    if (c.refused_at_once) {
      EXPECT_EQ(answer.value("error", ""), c.error);
      continue;
    }
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    const json::Json failed = wait_phase("failed");
    // StartsWith, because an unreadable record's message carries parser detail after the shown
    // prefix.
    EXPECT_THAT(failed.value("error", ""), ::testing::StartsWith(c.error));
    // Refused before anything was unpacked.
    for (const auto& entry : fs::directory_iterator(update_dir())) {
      // No folder starting with "staging" means nothing was unpacked.
      EXPECT_FALSE(entry.path().filename().string().starts_with("staging")) << entry.path();
    }
  }
  // None of the refused packages started an updater.
  EXPECT_FALSE(fs::exists(record_path())) << "no updater ran";
  EXPECT_FALSE(fs::exists(update_dir() / "breadcrumb.json"));

  // A proper newer release still stages and hands off, under the record's version.
  const update_testing::SignedPackage newer = release_tool("0.1.66", "linux");
  server_->route("/new.zip", Reply{.body = newer.bytes});
  ASSERT_TRUE(apply("/new.zip", newer.sha256, newer.sig, "0.1.66").contains("result"));
  const auto record = updater_record();
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0], "package");
  // The status shows the version from the signed record.
  EXPECT_EQ(wait_phase("applying").at("version"), "0.1.66");
  const auto crumb = json::parse(read_text(update_dir() / "breadcrumb.json")).value();
  EXPECT_EQ(crumb.at("version"), "0.1.66");
  // staging_dir is read from the breadcrumb; the client text proves this package's files were
  // staged.
  EXPECT_EQ(read_text(fs::path(crumb.at("staging_dir").get<std::string>()) / "qor_client"), "client 0.1.66");
}

TEST_F(UpdateThroughAgent, FallsBackToTheInstalledUpdaterWhenThePackageHasNone) {
  const std::string package = make_zip(release_files(false));
  ASSERT_TRUE(offer("/r/nou.zip", package).contains("result"));
  const auto record = updater_record();
  ASSERT_EQ(record.size(), 3u);
  // "installed" is the stub make_test_install placed, since the package carried none.
  EXPECT_EQ(record[0], "installed");
  // The installed updater is also run from its copy in the update folder.
  EXPECT_EQ(record[1], (update_dir() / "qor-updater").string());
  EXPECT_EQ(wait_phase("applying").at("version"), "1.2.3");
}

TEST_F(UpdateThroughAgent, ReportsDownloadProgressWithAndWithoutContentLength) {
  const std::string package = make_zip(
      {update_testing::release_record_entry("1.2.3"), {"agent/qor-agent", std::string(300000, 'a'), 0100755, true}});
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "with Content-Length" : "without Content-Length");
    fs::remove(record_path());
    const std::string path = with_length ? "/with.zip" : "/without.zip";
    // Without Content-Length the body ends only when the connection closes.
    ASSERT_TRUE(offer(path, package, Reply{.send_length = with_length, .pause_after = 100000}).contains("result"));
    const json::Json mid = wait_status([](const json::Json& s) {
      return s.at("phase") == "downloading" && s.at("downloaded_bytes").get<std::uint64_t>() > 0;
    });
    ASSERT_EQ(mid.at("phase"), "downloading") << mid.dump();
    // The server stops after 100000 bytes, so no more can have arrived.
    EXPECT_LE(mid.at("downloaded_bytes").get<std::uint64_t>(), 100000u);
    // With no Content-Length the test expects a total of 0.
    EXPECT_EQ(mid.at("total_bytes").get<std::uint64_t>(), with_length ? package.size() : 0u);
    server_->release();
    // The installed updater stub ran: the package had none.
    EXPECT_EQ(updater_record().at(0), "installed");
    EXPECT_EQ(wait_phase("applying").at("phase"), "applying");
    // The agent pinned the first server's port; the next round gets a new agent.
    TearDown();
    SetUp();
  }
}

// The process of `parent` whose command name is `name`, if any.
std::optional<int> child_named(int parent, const std::string& name) {
  // Entries that are not processes have no stat file; read_text yields empty text and they are
  // skipped for lacking parentheses.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = read_text(entry.path() / "stat");
    const auto open = stat.find('(');
    // rfind, since the command name itself may contain ')'; "123 (qor-fetch) S 45 ..." gives name
    // qor-fetch, state S and parent 45.
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != name) {
      continue;
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    // The directory name is the process id.
    if (ppid == parent) return std::stoi(entry.path().filename().string());
  }
  return std::nullopt;
}

bool maps_library(int pid, const std::string& library) {
  // A substring match, so "libcurl" matches any mapped path containing it.
  return read_text("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

// While the helper downloads (the server holds the body half-way), what /proc shows of it
// and of the agent.
TEST_F(UpdateThroughAgent, DownloadsInAHelperOfItsOwnAccountWithNoCapabilitiesWhileTheAgentMapsNoTls) {
  std::string why;
  const auto account = update_testing::fetch_account(why);
  // Skips with the reason fetch_account wrote when the helper's account is unavailable.
  if (!account) GTEST_SKIP() << why;
  const std::string package = make_zip(release_files(false));
  // Bigger than the 100-byte pause, so the helper is still downloading when inspected.
  ASSERT_GT(package.size(), 200u);
  ASSERT_TRUE(offer("/held.zip", package, Reply{.pause_after = 100}).contains("result"));
  const json::Json mid = wait_status([](const json::Json& s) {
    return s.at("phase") == "downloading" && s.at("downloaded_bytes").get<std::uint64_t>() > 0;
  });
  // The server holds after exactly 100 bytes, so the count must be exactly that.
  ASSERT_EQ(mid.at("downloaded_bytes"), 100u) << mid.dump();

  const int agent_pid = agent_->process().pid().value();
  const auto helper = child_named(agent_pid, "qor-fetch");
  ASSERT_TRUE(helper.has_value()) << "no qor-fetch child of the agent " << agent_pid;
  // Its own account, no capability in any set, no new privileges.
  EXPECT_EQ(test_support::confinement_differences(*helper, account->uid, account->gid, "0000000000000000"),
            std::vector<std::string>{});
  // The helper's environment is expected to be empty.
  EXPECT_EQ(test_support::proc_environment(*helper), std::vector<std::string>{});
  // Its standard streams and what libcurl opened for the transfer; its output is the
  // agent's nameless file in the update folder.
  const fs::path fds = "/proc/" + std::to_string(*helper) + "/fd";
  EXPECT_THAT(fs::read_symlink(fds / "1").string(), ::testing::StartsWith(update_dir().string() + "/#"));
  // stderr is a pipe back to the agent.
  EXPECT_THAT(fs::read_symlink(fds / "2").string(), ::testing::StartsWith("pipe:"));
  // The file may not grow past the size cap, whatever the helper writes.
  std::istringstream limits(read_text("/proc/" + std::to_string(*helper) + "/limits"));
  std::string file_size;
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max file size")) file_size = line;
  }
  // The spaces around the cap match the whole number, so 1048576 cannot match inside 10485760.
  EXPECT_THAT(file_size, HasSubstr(" " + std::to_string(kTestCap) + " "));

  EXPECT_TRUE(maps_library(*helper, "libcurl"));
  // The agent maps neither libcurl nor libssl; only the helper does TLS.
  EXPECT_FALSE(maps_library(agent_pid, "libcurl"));
  EXPECT_FALSE(maps_library(agent_pid, "libssl"));

  server_->release();
  EXPECT_EQ(wait_phase("applying").at("version"), "1.2.3");
  // Once the phase is applying, no qor-fetch child is left.
  EXPECT_FALSE(child_named(agent_pid, "qor-fetch").has_value()) << "the helper lives for one job";
}

TEST_F(UpdateThroughAgent, EndsFailedWithTheCauseAndKeepsItUntilTheNextApply) {
  const std::string package = make_zip(release_files(true));
  const std::string sha = update_testing::sha256_of(package);
  const std::string sig = suite_->key.sign_hex(package);
  std::string wrong_sig = sig;
  // Changing one hex digit keeps the signature well-formed in length and content but wrong.
  wrong_sig[5] = wrong_sig[5] == 'a' ? 'b' : 'a';
  // A valid signature, but from a key the agent does not trust.
  const SigningKey other = SigningKey::generate();
  struct Case {
    std::string path;
    Reply reply;
    std::string sha;
    std::string sig;
    // /huge.zip announces one byte past the cap with a one-byte body, so the header alone triggers
    // refusal; /endless.zip sends 70000 bytes past the cap without a length, so the cap must be
    // caught while counting.
    std::string error;
  } cases[] = {
      {"/moved.zip", Reply{.status = 301, .headers = {"Location: " + url("/r.zip")}}, sha, sig,
       "unexpected status 301 for package download"},
      {"/missing.zip", Reply{.status = 404}, sha, sig, "unexpected status 404 for package download"},
      {"/huge.zip", Reply{.body = "x", .declared_length = std::to_string(kTestCap + 1)}, sha, sig,
       "package too large: " + std::to_string(kTestCap + 1) + " bytes"},
      {"/endless.zip", Reply{.body = std::string(kTestCap + 70000, 'x'), .send_length = false}, sha, sig,
       "package exceeded size cap mid-stream"},
      {"/empty.zip", Reply{.body = ""}, sha, sig, "empty package"},
      {"/p.zip", Reply{.body = package}, std::string(64, 'f'), sig,
       "sha256 mismatch: expected " + std::string(64, 'f') + ", got " + sha},
      {"/p.zip", Reply{.body = package}, sha, wrong_sig, "signature verification failed"},
      {"/p.zip", Reply{.body = package}, sha, other.sign_hex(package), "signature verification failed"},
      {"/notzip.zip", Reply{.body = "not a zip"}, update_testing::sha256_of("not a zip"),
       suite_->key.sign_hex("not a zip"), "open zip: Not a zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    server_->route(c.path, c.reply);
    // Two cases share "signature verification failed", so the test counts matching lines first and
    // waits for one more.
    const std::size_t logged_before = log_count("update failed: " + c.error);
    const json::Json answer = apply(c.path, c.sha, c.sig);
    ASSERT_TRUE(answer.contains("result")) << answer.dump();  // failed never blocks a new apply
    const json::Json failed = wait_phase("failed");
    // The failed status holds exactly the phase and the error, nothing else.
    EXPECT_EQ(failed, (json::Json{{"phase", "failed"}, {"error", c.error}}));
    EXPECT_EQ(client_->call("update.status").at("result"), failed);
    // The status is published before the line reaches the log reader.
    EXPECT_EQ(agent_->log().wait_for_count("update failed: " + c.error, logged_before + 1), logged_before + 1);
  }
  // No case ever reached an updater.
  EXPECT_FALSE(fs::exists(record_path()));
}

}  // namespace
}  // namespace qor::agent::update
