// The response rules shared by the download backends, and unpacking, in-process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "https_server.h"
#include "service/log_filter.h"
#include "service/logging_setup.h"
#include "file_text.h"
#include "test_install.h"
#include "test_package.h"
#include "test_pki.h"
#include "update/build_settings.h"
#include "fetch/package_body.h"
#include "update/update_job.h"
#include "update/update_service.h"
#include "update/update_settings.h"
#include "update/zip_extract.h"

namespace qor::agent::update {
namespace {

namespace fs = std::filesystem;
using fetch::kChunkBytes;
using fetch::PackageBody;
using fetch::parse_content_length;
using update_testing::make_zip;
using update_testing::PackageEntry;

// A sink that keeps what the body passes on.
struct Kept {
  std::string bytes;
  fetch::SinkFn sink() {
    return [this](std::string_view chunk) {
      bytes.append(chunk);
      return Status{};
    };
  }
};

TEST(UpdatePackageBody, ParsesContentLengthAsAnUnsignedDecimal) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {{"0", 0},
               {"+12", 12},
               {"536870912", 536870912},
               {"", std::nullopt},
               {"+", std::nullopt},
               {"-1", std::nullopt},
               {"12 ", std::nullopt},
               {"0x10", std::nullopt},
               {"99999999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << c.text;
}

TEST(UpdatePackageBody, AllowsExactlyTheCapAndRefusesOneByteMore) {
  Kept kept;
  PackageBody exact(10, kept.sink(), nullptr);
  ASSERT_TRUE(exact.begin(200, "10"));
  ASSERT_TRUE(exact.append("0123456789"));
  EXPECT_EQ(exact.finish().value(), 10u);
  EXPECT_EQ(kept.bytes, "0123456789");

  PackageBody declared(10, kept.sink(), nullptr);
  EXPECT_EQ(declared.begin(200, "+11").error().to_string(), "package too large: 11 bytes");

  Kept streamed_bytes;
  PackageBody streamed(10, streamed_bytes.sink(), nullptr);
  ASSERT_TRUE(streamed.begin(200, std::nullopt));
  ASSERT_TRUE(streamed.append("0123456789"));
  EXPECT_EQ(streamed.append("x").error().to_string(), "package exceeded size cap mid-stream");
  EXPECT_EQ(streamed_bytes.bytes, "0123456789") << "nothing past the cap reaches the file";

  PackageBody empty(10, kept.sink(), nullptr);
  ASSERT_TRUE(empty.begin(200, "0"));
  EXPECT_EQ(empty.finish().error().to_string(), "empty package");

  PackageBody redirected(10, kept.sink(), nullptr);
  EXPECT_EQ(redirected.begin(301, "0").error().to_string(), "unexpected status 301 for package download");

  // A sink that fails (the file is full) ends the body with its error.
  PackageBody full(10, [](std::string_view) -> Status { return Error("No space left on device"); }, nullptr);
  ASSERT_TRUE(full.begin(200, std::nullopt));
  EXPECT_EQ(full.append("x").error().to_string(), "No space left on device");
}

TEST(UpdatePackageBody, ReportsProgressOncePerChunkOfAtMost64KiB) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  Kept kept;
  PackageBody body(kPackageSizeCap, kept.sink(), [&](std::uint64_t d, std::uint64_t t) { seen.emplace_back(d, t); });
  ASSERT_TRUE(body.begin(200, "abc"));  // unparsable: total unknown
  ASSERT_TRUE(body.append(std::string(150 * 1024, 'x')));
  ASSERT_TRUE(body.append("y"));
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                      {65536, 0}, {131072, 0}, {153600, 0}, {153601, 0}}));
}

TEST(UpdateZipNames, KeepsOnlyNamesThatStayInsideTheStagingFolder) {
  const fs::path staging = "/stage";
  struct Case {
    std::string name;
    std::optional<fs::path> path;
  } cases[] = {
      {"agent/qor-agent", staging / "agent" / "qor-agent"},
      {"agent\\qor-updater.exe", staging / "agent" / "qor-updater.exe"},
      {"a/../b", staging / "b"},
      {"./a//b", staging / "a" / "b"},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"..\\x.exe", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\Windows\\x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"c:x", std::nullopt},
      {"a/D:x.exe", std::nullopt},
      {"agent/qor-agent:stream", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(contained_entry_path(staging, c.name), c.path) << c.name;
}

class UpdateExtract : public ::testing::Test {
 protected:
  // Settings that trust `key` and find the permitted host at the loopback `server`.
  static UpdateSettings local_settings(const update_testing::TestPki& pki, const update_testing::HttpsServer& server,
                                       const update_testing::SigningKey& key) {
    UpdateSettings settings;
    settings.host = build::kUpdateHost;
    settings.pubkey_hex = key.public_hex;
    settings.installed_version = "1.9";
    settings.platform = "linux";
    settings.download.ca_file = pki.ca_cert;
    settings.download.resolve = {settings.host + ":" + std::to_string(server.port()) + ":127.0.0.1"};
    settings.fetch_program = QOR_FETCH_EXE;
    return settings;
  }

  static void SetUpTestSuite() { log::init_console_logging(*log::Filter::parse("info")); }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qor-extract-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "staging");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

std::uint32_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

TEST_F(UpdateExtract, KeepsExecutableBitsWritesLinksAsFilesAndSkipsUnsafeEntriesWithOneWarning) {
  const std::string zip = make_zip({
      {"agent/", "", std::nullopt},
      {"agent/qor-agent", "agent binary", 0100755},
      {"agent/readme.txt", "text", 0100644},
      {"agent/setuid", "x", 0104777},
      {"link", "/etc/shadow", 0120777},
      {"../x", "escaped", 0100644},
      {"plain", "no unix mode", std::nullopt},
  });
  ::testing::internal::CaptureStderr();
  Status st = extract_package(zip, root_ / "staging");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error().to_string();

  const fs::path s = root_ / "staging";
  EXPECT_EQ(mode_of(s / "agent" / "qor-agent") & 07777, 0755u);
  EXPECT_EQ(mode_of(s / "agent" / "readme.txt") & 07777, 0644u);
  EXPECT_EQ(mode_of(s / "agent" / "setuid") & 07777, 0755u);  // no set-id, no group/other write
  EXPECT_TRUE(S_ISREG(mode_of(s / "link")));
  std::ifstream link(s / "link");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(link), {}), "/etc/shadow");
  EXPECT_TRUE(fs::is_regular_file(s / "plain"));
  EXPECT_FALSE(fs::exists(root_ / "x"));
  EXPECT_THAT(logged, ::testing::HasSubstr("skipping unsafe zip entry: ../x"));
  EXPECT_EQ(logged.find("skipping unsafe zip entry"), logged.rfind("skipping unsafe zip entry"));
}

TEST_F(UpdateExtract, RefusesWhatIsNotAZipArchive) {
  Status st = extract_package("not a zip archive at all", root_ / "staging");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain().front(), "open zip");
}

// The job itself, in-process, with every status it publishes recorded: each phase in
// order, the download's progress rising to the total.
TEST_F(UpdateExtract, TheJobPublishesEveryPhaseInOrder) {
  const std::string host = build::kUpdateHost;
  const auto pki = update_testing::make_test_pki(root_ / "pki", host);
  update_testing::HttpsServer server(pki.server_cert, pki.server_key);
  const fs::path record = root_ / "record";
  const std::string stub = "#!/bin/sh\necho started > '" + record.string() + "'\n";
  const std::string package = make_zip({update_testing::release_record_entry("2.0.0"),
                                        {"agent/qor-updater", stub, 0100755},
                                        {"big", std::string(200000, 'b'), 0100644, true}});
  server.route("/p.zip", update_testing::Reply{.body = package});
  const auto key = update_testing::SigningKey::generate();

  const UpdateSettings settings = local_settings(pki, server, key);
  fs::create_directories(root_ / "data");
  std::vector<UpdateStatus> seen;
  const JobContext context{settings, root_ / "data", [&](UpdateStatus s) { seen.push_back(std::move(s)); }, {}};
  const UpdateRequest request{"https://" + host + ":" + std::to_string(server.port()) + "/p.zip",
                              update_testing::sha256_of(package), key.sign_hex(package), "2.0.0"};
  Status st = run_update(request, context);
  ASSERT_TRUE(st) << st.error().to_string();

  std::vector<std::string> phases;
  for (const auto& s : seen) {
    const std::string name = to_json(s).at("phase");
    if (phases.empty() || phases.back() != name) phases.push_back(name);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"downloading", "verifying", "extracting", "applying"}));
  const auto& last_download = std::get<phase::Downloading>(seen.at(seen.size() - 4));
  EXPECT_EQ(last_download.downloaded_bytes, package.size());
  EXPECT_EQ(last_download.total_bytes, package.size());
  EXPECT_EQ(std::get<phase::Applying>(seen.back()).version, "2.0.0");
  // The staged updater was started; it is waited for only so the folder can go after it.
  for (int i = 0; i < 1500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(record));
}

// A job overridden as wedged while it unpacks, and the job that overrode it: the new job
// starts only once the old one has ended, the old one stops before its next entry, and
// the updater is handed exactly the new package, from a staging folder of its own.
TEST_F(UpdateExtract, AnOverridingJobWaitsForTheOverriddenOneAndStagesAFolderOfItsOwn) {
  const std::string host = build::kUpdateHost;
  const auto pki = update_testing::make_test_pki(root_ / "pki", host);
  update_testing::HttpsServer server(pki.server_cert, pki.server_key);
  const auto key = update_testing::SigningKey::generate();
  const fs::path record = root_ / "updater-record";
  auto package = [&](const std::string& name, const std::string& version) {
    return make_zip({update_testing::release_record_entry(version),
                     {"agent/qor-updater", update_testing::stub_updater(name, record), 0100755},
                     {"only-in-" + name, name, 0100644}});
  };
  const std::string first = package("first", "2.0.0");
  const std::string second = package("second", "2.0.1");
  server.route("/first.zip", update_testing::Reply{.body = first});
  server.route("/second.zip", update_testing::Reply{.body = second});
  auto params = [&](const std::string& path, const std::string& bytes, const std::string& version) {
    return json::Json{{"url", "https://" + host + ":" + std::to_string(server.port()) + path},
                      {"sha256", update_testing::sha256_of(bytes)},
                      {"sig", key.sign_hex(bytes)},
                      {"version", version}};
  };

  std::mutex mu;
  std::condition_variable_any changed;
  bool held = false;
  bool released = false;
  std::vector<std::string> events;  // "start {job}", "end {job}: {outcome}"
  MonoClock::time_point now = MonoClock::time_point(std::chrono::hours(1));
  fs::create_directories(root_ / "data");
  UpdateService service(
      local_settings(pki, server, key), root_ / "data", [&] { return now; },
      [&](const UpdateRequest& request, const JobContext& context) {
        {
          std::lock_guard lock(mu);
          events.push_back("start " + std::to_string(context.job));
        }
        // The first job is held as it starts unpacking, until the test lets it go on.
        const JobContext holding{context.settings, context.data_dir,
                                 [&](UpdateStatus status) {
                                   if (context.job == 1 && std::holds_alternative<phase::Extracting>(status)) {
                                     std::unique_lock lock(mu);
                                     held = true;
                                     changed.notify_all();
                                     changed.wait(lock, [&] { return released; });
                                   }
                                   context.report(std::move(status));
                                 },
                                 context.stop, context.job};
        Status outcome = run_update(request, holding);
        std::lock_guard lock(mu);
        events.push_back("end " + std::to_string(context.job) + ": " + (outcome ? "ok" : outcome.error().to_string()));
        changed.notify_all();
        return outcome;
      });

  ASSERT_TRUE(service.apply(params("/first.zip", first, "2.0.0")));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
  }
  now += std::chrono::seconds(121);
  auto accepted = service.apply(params("/second.zip", second, "2.0.1"));
  ASSERT_TRUE(accepted) << accepted.error().to_string();
  {
    std::lock_guard lock(mu);
    released = true;
  }
  changed.notify_all();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"start 1", "end 1: update cancelled", "start 2", "end 2: ok"}));
  }

  EXPECT_EQ(update_testing::wait_updater_record(record).at(0), "second");
  const fs::path update = root_ / "data" / "update";
  const auto crumb = json::parse(test_support::read_file(update / "breadcrumb.json")).value();
  EXPECT_EQ(crumb.at("staging_dir"), (update / "staging-2").string());
  EXPECT_EQ(crumb.at("version"), "2.0.1");
  std::vector<std::string> staged;
  for (const auto& entry : fs::recursive_directory_iterator(update / "staging-2")) {
    staged.push_back(entry.path().lexically_relative(update / "staging-2").string());
  }
  std::sort(staged.begin(), staged.end());
  EXPECT_EQ(staged, (std::vector<std::string>{"agent", "agent/qor-updater", "only-in-second", "release.json"}));
  EXPECT_FALSE(fs::exists(update / "staging-1")) << "the overridden job's folder went with the update folder";
  EXPECT_EQ(to_json(service.status()), (json::Json{{"phase", "applying"}, {"version", "2.0.1"}}));
}

}  // namespace
}  // namespace qor::agent::update
