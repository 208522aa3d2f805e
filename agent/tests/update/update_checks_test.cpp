// The pure parts of the update hand-off and the busy check with a hand-moved clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <stop_token>
#include <sstream>

#include "service/log_filter.h"
#include "service/logging_setup.h"
#include "test_package.h"
#include "update/package_verify.h"
#include "update/request_check.h"
#include "update/systemd_scope.h"
#include "update/update_service.h"

namespace qor::agent::update {
namespace {

using ::testing::HasSubstr;
using update_testing::SigningKey;

TEST(UpdateUrlHost, TakesTheHostWithoutUserInformationPortPathQueryOrFragment) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://updates.example/p.zip", "updates.example"},
      {"https://UPDATES.Example:8443/p.zip", "UPDATES.Example"},
      {"https://user:pw@updates.example/p.zip", "updates.example"},
      {"https://a@b@updates.example:1/p", "updates.example"},
      {"https://updates.example?x=@evil", "updates.example"},
      {"https://updates.example#frag", "updates.example"},
      {"https://evil.example/@updates.example", "evil.example"},
      {"https://", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

TEST(UpdateRequestCheck, AcceptsAMatchingHostInAnyCaseWithPortAndUserInformation) {
  const json::Json params{{"url", "https://me:pw@UPDATES.qor-vpn.COM:443/r/1.zip?a#b"},
                          {"sha256", std::string(64, 'A')},
                          {"sig", std::string(128, 'f')},
                          {"version", "1.2.3-rc.1+build.7"}};
  // The allowed host is lower case while the URL's is mixed case with port and user information,
  // so the match ignores all three; an upper-case digest and an unverified but well-formed
  // signature also pass.
  auto r = check_request(params, "updates.qor-vpn.com");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->version, "1.2.3-rc.1+build.7");  // kept as received
}

// True only when the invocation id is present and non-empty, the system is booted, and the '0::'
// line names a path inside a .service unit, a sub-cgroup included; lines of other hierarchies
// before it are skipped.
TEST(UpdateSystemdScope, BreaksAwayOnlyFromASystemdService) {
  struct Case {
    std::optional<std::string_view> invocation_id;
    bool booted;
    std::string_view cgroup;
    bool expected;
  } cases[] = {
      {"abc", true, "0::/system.slice/qor-agent.service\n", true},
      {"abc", true, "1:name=systemd:/x\n0::/system.slice/qor-agent.service/sub\n", true},
      {std::nullopt, true, "0::/system.slice/qor-agent.service\n", false},
      {"", true, "0::/system.slice/qor-agent.service\n", false},
      {"abc", false, "0::/system.slice/qor-agent.service\n", false},
      {"abc", true, "0::/user.slice/session-2.scope\n", false},
      {"abc", true, "0::/\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runs_under_systemd(c.invocation_id, c.booted, c.cgroup), c.expected) << c.cgroup;
  }
}

// Failures the request checks already rule out for requests over the pipe, and the
// built-in key itself: the verification's own texts.
TEST(UpdateVerification, ReportsTheFirstFailureInOrder) {
  // A fresh key each run; digest and signature are those of the exact package bytes, so the first
  // row verifies.
  const SigningKey key = SigningKey::generate();
  const std::string package = "package bytes";
  const std::string digest = update_testing::sha256_of(package);
  const std::string sig = key.sign_hex(package);
  std::string upper = digest;
  // An upper-case copy of the digest, which the second row shows is accepted.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = sig;
  // Replacing the first hex digit with a different one alters the signature while keeping it 128
  // hex digits.
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  struct Case {
    std::string sha;
    std::string sig;
    std::string pubkey;
    std::string error;  // empty: verified
  } cases[] = {
      {digest, sig, key.public_hex, ""},
      {upper, sig, key.public_hex, ""},
      {std::string(64, '0'), "zz", "nothex", "sha256 mismatch: expected " + std::string(64, '0') + ", got " + digest},
      {digest, sig, "abcd", "embedded pubkey invalid"},
      {digest, sig, std::string(64, '0'), "embedded pubkey invalid"},
      {digest, sig.substr(1), key.public_hex, "signature not hex"},
      {digest, sig.substr(0, 126) + "zz", key.public_hex, "signature not hex"},
      {digest, sig.substr(0, 126), key.public_hex, "signature wrong length"},
      {digest, flipped, key.public_hex, "signature verification failed"},
  };
  // The rows fix the order of checks: digest first (row three reports only it, though its key and
  // signature are bad too), then public key, hex decoding, length, and the signature last; 127
  // digits report not hex, while 126 valid digits, 63 bytes, report wrong length.
  for (const auto& c : cases) {
    Status st = verify_package(package, c.sha, c.sig, c.pubkey);
    EXPECT_EQ(st ? std::string() : st.error().to_string(), c.error) << c.sha << " " << c.sig << " " << c.pubkey;
  }
}

TEST(UpdateSettings, TheDevelopmentKeyFileHoldsTheSeedOfTheDefaultKey) {
  // Reads the first whitespace-separated token; 64 hex digits form the 32-byte seed the public key
  // is derived from.
  std::ifstream in(QOR_DEV_SIGNING_KEY_FILE);
  std::string seed;
  in >> seed;
  ASSERT_EQ(seed.size(), 64u);
  EXPECT_EQ(SigningKey::from_seed_hex(seed).public_hex, QOR_UPDATE_DEV_PUBKEY);
}

// The busy check with a clock moved by hand, against a job that runs until released.
class UpdateBusyCheck : public ::testing::Test {
 protected:
  // Console logging is set up once for the suite so the override warning reaches stderr, where the
  // first test captures it.
  static void SetUpTestSuite() { log::init_console_logging(*log::Filter::parse("info")); }

  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  json::Json request() const {
    return {{"url", "https://updates.qor-vpn.com/p.zip"},
            {"sha256", std::string(64, 'a')},
            {"sig", std::string(128, 'b')},
            {"version", "9.9.9"}};
  }

  // Reports Verifying, then waits until TearDown releases it or a stop is requested on the job's
  // token; either way it returns success.
  Status blocking_job(const UpdateRequest&, const JobContext& context) {
    context.report(phase::Verifying{});
    std::unique_lock lock(mu_);
    cv_.wait(lock, context.stop, [&] { return released_; });
    return {};
  }

  // Starts an arbitrary hour past the clock's epoch; only the tests move it, so the service sees
  // no time pass unless they add some.
  MonoClock::time_point now_ = MonoClock::time_point(std::chrono::hours(1));
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool released_ = false;
};

TEST_F(UpdateBusyCheck, RefusesWithinTheWedgeLimitAndOverridesAfterItWithAWarning) {
  UpdateSettings settings;
  settings.host = "updates.qor-vpn.com";
  UpdateService service(
      settings, "/nonexistent", [this] { return now_; },
      [this](const UpdateRequest& r, const JobContext& c) { return blocking_job(r, c); });
  ASSERT_TRUE(service.apply(request()));

  now_ += std::chrono::seconds(10);
  auto refused = service.apply(request());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "update already in progress");

  now_ += std::chrono::seconds(110);  // exactly 120 s: still busy
  EXPECT_FALSE(service.apply(request()));

  // One second past the limit a request is accepted again, so exactly 120 s still counts as busy,
  // and the override is logged as a warning.
  now_ += std::chrono::seconds(1);  // 121 s
  ::testing::internal::CaptureStderr();
  auto accepted = service.apply(request());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(accepted) << accepted.error().to_string();
  EXPECT_EQ(*accepted, (json::Json{{"accepted", true}, {"phase", "downloading"}}));
  EXPECT_THAT(logged, HasSubstr("overriding a wedged update (running > 120s)"));
  EXPECT_THAT(logged, HasSubstr("WARN"));
}

TEST_F(UpdateBusyCheck, AFailedOrCrashedJobLeavesItsTextUntilTheNextApply) {
  UpdateSettings settings;
  settings.host = "updates.qor-vpn.com";
  std::atomic<int> runs{0};
  std::mutex m;
  std::condition_variable ended;
  // The first run returns an error with context and every later run throws, covering both ways a
  // job can fail.
  UpdateService service(settings, "/nonexistent", [this] { return now_; },
                        [&](const UpdateRequest&, const JobContext&) -> Status {
                          const int run = ++runs;
                          // Wakes wait_failed early; the status may not show the failure yet at
                          // that moment, which is why the waiter rechecks in a loop.
                          ended.notify_all();
                          if (run == 1) return Error("cause").context("download request failed");
                          throw std::runtime_error("boom");
                        });
  auto wait_failed = [&](const std::string& text) {
    // Up to 3000 checks with a 10 ms wait each, about 30 s in all before giving up.
    for (int i = 0; i < 3000; ++i) {
      const auto s = service.status();
      if (auto* f = std::get_if<phase::Failed>(&s); f != nullptr && f->error == text) return true;
      std::unique_lock lock(m);
      // No predicate: a notify, a timeout or a spurious wakeup each just lead to the next status
      // check.
      ended.wait_for(lock, std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(service.apply(request()));
  // The context text is joined in front of the cause with ": ".
  EXPECT_TRUE(wait_failed("download request failed: cause"));
  EXPECT_EQ(to_json(service.status()).dump(), R"({"phase":"failed","error":"download request failed: cause"})");
  ASSERT_TRUE(service.apply(request()));  // failed never blocks
  // An exception thrown by the job is reported as a failure with an "internal: " prefix rather
  // than escaping.
  EXPECT_TRUE(wait_failed("internal: boom"));
}

}  // namespace
}  // namespace qor::agent::update
