// The WFP kill-switch algorithm, driven through the controller against a recording
// stand-in of the filtering platform: which filters, in which order, how they go away,
// and that no failure leaves a half-closed machine behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <regex>

#include "recording_wfp_api.h"
#include "service/log_filter.h"
#include "service/logging_setup.h"
#include "wfp/kill_switch_controller.h"
#include "wfp/wfp_engine.h"
#include "wfp/wfp_kill_switch.h"

namespace qor::agent::wfp {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RecordingWfpApi;

constexpr const char* kAlias = "qortun7";
constexpr std::uint64_t kLuid = 0x6000000000042;

class WfpKillSwitch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { log::init_console_logging(*log::Filter::parse("debug")); }

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qor-wfp-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    app_ = dir_ / "sing-box.exe";
    std::ofstream(app_) << "engine";
    api_->luids[kAlias] = kLuid;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string app_text() const { return app_.string(); }

  // Runs `action` and returns what it logged.
  template <class F>
  std::string logged(F action) {
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
  }

  // What a fresh start should look like after a failure: nothing installed, nothing open.
  void expect_nothing_left() const {
    EXPECT_THAT(api_->filters, IsEmpty());
    EXPECT_THAT(api_->sublayers, IsEmpty());
    EXPECT_EQ(api_->open_engines, 0);
    EXPECT_EQ(api_->unfreed_app_ids, 0);
    EXPECT_FALSE(controller_.is_engaged());
  }

  fs::path dir_;
  fs::path app_;
  std::shared_ptr<RecordingWfpApi> api_ = std::make_shared<RecordingWfpApi>();
  KillSwitchController controller_{std::make_unique<WfpBackend>(api_), EngineIdentity{}};
};

TEST_F(WfpKillSwitch, InstallsThePermitsOverTheBlockPairInOrder) {
  std::string log = logged([&] { ASSERT_TRUE(controller_.engage(app_, std::string(kAlias))); });

  const std::string app_id = "blob appid:sing-box.exe";
  EXPECT_THAT(api_->rows(),
              ElementsAre("QOR permit loopback (v4) | v4 | 0xfffe0000 | flags all-set u32 1 | permit",
                          "QOR permit loopback (v6) | v6 | 0xfffe0000 | flags all-set u32 1 | permit",
                          "QOR permit TUN iface v4: qortun7 | v4 | 0xfffd8000 | local-interface == u64 0x6000000000042 | permit",
                          "QOR permit TUN iface v6: qortun7 | v6 | 0xfffd8000 | local-interface == u64 0x6000000000042 | permit",
                          "QOR permit app: " + app_text() + " | v4 | 0xfffd0000 | app-id == " + app_id + " | permit",
                          "QOR permit app: " + app_text() + " | v6 | 0xfffd0000 | app-id == " + app_id + " | permit",
                          "QOR permit DHCP (v4) | v4 | 0xfffc8000 | protocol == u8 17 & local-port == u16 68 & remote-port == u16 67 | permit",
                          "QOR permit DHCP (v6) | v6 | 0xfffc8000 | protocol == u8 17 & local-port == u16 546 & remote-port == u16 547 | permit",
                          "QOR permit neighbour discovery (v6) | v6 | 0xfffc8000 | protocol == u8 58 & local-port in u16 133..137 | permit",
                          "QOR block-all (v4) | v4 | 0x1000 | - | block",
                          "QOR block-all (v6) | v6 | 0x1000 | - | block"));
  ASSERT_EQ(api_->sublayers.size(), 1u);
  EXPECT_EQ(api_->sublayers[0].name, "QOR Agent kill-switch sublayer");
  EXPECT_EQ(api_->sublayers[0].weight, 0x1000);
  for (const auto& f : api_->filters) EXPECT_EQ(f.sublayer, api_->sublayers[0].key) << f.row;
  EXPECT_EQ(api_->unfreed_app_ids, 0) << "the application id is released once its filters are in";
  EXPECT_EQ(api_->open_engines, 1) << "the engine stays open while engaged";
  EXPECT_TRUE(controller_.is_engaged());
  EXPECT_THAT(log, HasSubstr("WFP engine opened, sublayer_key=" + guid_text(api_->sublayers[0].key)));
  EXPECT_THAT(log, HasSubstr("kill-switch: permit TUN interface 'qortun7' installed"));
  EXPECT_THAT(log, HasSubstr("kill-switch engaged: 11 filters installed"));
}

TEST_F(WfpKillSwitch, InstallsOnlyThePermitsItCanName) {
  struct Case {
    const char* what;
    bool app;
    std::optional<std::string> alias;
    std::vector<std::string> names;
    bool fallback_warning;
  };
  const std::string app_name = "QOR permit app: " + app_text();
  const std::vector<std::string> upkeep = {"QOR permit DHCP (v4)", "QOR permit DHCP (v6)",
                                           "QOR permit neighbour discovery (v6)"};
  auto with = [&](std::vector<std::string> head) {
    for (const auto& u : upkeep) head.push_back(u);
    head.push_back("QOR block-all (v4)");
    head.push_back("QOR block-all (v6)");
    return head;
  };
  const Case cases[] = {
      {"app and alias", true, kAlias,
       with({"QOR permit loopback (v4)", "QOR permit loopback (v6)", "QOR permit TUN iface v4: qortun7",
             "QOR permit TUN iface v6: qortun7", app_name, app_name}),
       false},
      {"app and an alias that names no interface", true, "nosuch0",
       with({"QOR permit loopback (v4)", "QOR permit loopback (v6)", app_name, app_name}), true},
      {"alias alone", false, kAlias,
       with({"QOR permit loopback (v4)", "QOR permit loopback (v6)", "QOR permit TUN iface v4: qortun7",
             "QOR permit TUN iface v6: qortun7"}),
       false},
      {"neither", false, std::nullopt, with({"QOR permit loopback (v4)", "QOR permit loopback (v6)"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto api = std::make_shared<RecordingWfpApi>();
    api->luids[kAlias] = kLuid;
    KillSwitchController controller(std::make_unique<WfpBackend>(api), EngineIdentity{});
    std::optional<fs::path> app;
    if (c.app) app = app_;
    std::string log = logged([&] { ASSERT_TRUE(controller.engage(app, c.alias)); });
    std::vector<std::string> names;
    for (const auto& row : api->rows()) names.push_back(row.substr(0, row.find(" | ")));
    EXPECT_THAT(names, ElementsAreArray(c.names));
    EXPECT_THAT(log, HasSubstr("kill-switch engaged: " + std::to_string(c.names.size()) + " filters installed"));
    if (c.fallback_warning) {
      EXPECT_THAT(log, HasSubstr("WARN qor_agent::wfp::kill_switch: kill-switch: could not install TUN-interface "
                                 "permit for 'nosuch0': resolve TUN alias 'nosuch0': "
                                 "ConvertInterfaceAliasToLuid('nosuch0') rc=0x490; falling back to app-only "
                                 "allowlist (user apps may be blocked)"));
    } else {
      EXPECT_THAT(log, Not(HasSubstr("falling back")));
    }
  }
}

TEST_F(WfpKillSwitch, DisengageDeletesTheFiltersInOrderThenTheSublayerThenClosesTheEngine) {
  ASSERT_TRUE(controller_.engage(app_, std::string(kAlias)));
  std::vector<std::string> expected;
  for (const auto& f : api_->filters) expected.push_back("FwpmFilterDeleteByKey0(" + guid_text(f.key) + ")");
  expected.push_back("FwpmSubLayerDeleteByKey0(" + guid_text(api_->sublayers[0].key) + ")");
  expected.push_back("FwpmEngineClose0");
  const std::size_t before = api_->calls.size();

  std::string log = logged([&] { controller_.disengage(); });

  EXPECT_THAT(api_->calls_since(before), ElementsAreArray(expected));
  EXPECT_THAT(log, HasSubstr("INFO qor_agent::wfp::controller: kill-switch disengaged on demand"));
  EXPECT_THAT(log, HasSubstr("INFO qor_agent::wfp::kill_switch: kill-switch disengaged"));
  expect_nothing_left();
}

TEST_F(WfpKillSwitch, TeardownGoesOnPastAFilterThatWillNotGo) {
  ASSERT_TRUE(controller_.engage(std::nullopt, std::nullopt));
  const std::string stuck = guid_text(api_->filters[0].key);
  api_->fail_call = api_->calls.size();  // the first delete

  std::string log = logged([&] { controller_.disengage(); });

  EXPECT_THAT(log, HasSubstr("DEBUG qor_agent::wfp::engine: FwpmFilterDeleteByKey0(" + stuck + ") rc=0x80320009"));
  ASSERT_EQ(api_->filters.size(), 1u) << "every other filter is deleted";
  EXPECT_EQ(guid_text(api_->filters[0].key), stuck);
  EXPECT_THAT(api_->sublayers, IsEmpty());
  EXPECT_EQ(api_->open_engines, 0);
}

// Each call of a full engagement failing in turn: the error text it gives, or (for the
// tunnel permit) the fall-back and how many filters remain.
TEST_F(WfpKillSwitch, AFailedCallLeavesNothingInstalledAndNamesTheCall) {
  const std::string rc = "rc=0x80320009";
  const std::string app_filter = "QOR permit app: " + app_text();
  struct Case {
    std::string call;
    std::string error;     // empty: the engagement holds without the tunnel permit
    std::size_t filters;   // when it holds
  };
  const std::vector<Case> cases = {
      {"FwpmEngineOpen0", "FwpmEngineOpen0 failed, " + rc, 0},
      {"FwpmSubLayerAdd0", "FwpmSubLayerAdd0 failed, " + rc, 0},
      {"FwpmFilterAdd0(QOR permit loopback (v4))", "FwpmFilterAdd0(QOR permit loopback (v4)) " + rc, 0},
      {"FwpmFilterAdd0(QOR permit loopback (v6))", "FwpmFilterAdd0(QOR permit loopback (v6)) " + rc, 0},
      {"ConvertInterfaceAliasToLuid(qortun7)", "", 9},
      {"FwpmFilterAdd0(QOR permit TUN iface v4: qortun7)", "", 9},
      {"FwpmFilterAdd0(QOR permit TUN iface v6: qortun7)", "", 10},  // the v4 permit stays
      {"FwpmGetAppIdFromFileName0", "FwpmGetAppIdFromFileName0(" + app_text() + ") " + rc, 0},
      {"FwpmFilterAdd0(" + app_filter + ")", "FwpmFilterAdd0(" + app_filter + ") " + rc, 0},
      {"FwpmFilterAdd0(" + app_filter + ")", "FwpmFilterAdd0(" + app_filter + ") " + rc, 0},
      {"FwpmFreeMemory0", "", 11},  // releasing cannot fail; listed to keep the order whole
      {"FwpmFilterAdd0(QOR permit DHCP (v4))", "FwpmFilterAdd0(QOR permit DHCP (v4)) " + rc, 0},
      {"FwpmFilterAdd0(QOR permit DHCP (v6))", "FwpmFilterAdd0(QOR permit DHCP (v6)) " + rc, 0},
      {"FwpmFilterAdd0(QOR permit neighbour discovery (v6))",
       "FwpmFilterAdd0(QOR permit neighbour discovery (v6)) " + rc, 0},
      {"FwpmFilterAdd0(QOR block-all (v4))", "FwpmFilterAdd0(QOR block-all (v4)) " + rc, 0},
      {"FwpmFilterAdd0(QOR block-all (v6))", "FwpmFilterAdd0(QOR block-all (v6)) " + rc, 0},
  };
  {
    // The table follows the calls of a clean engagement one to one.
    ASSERT_TRUE(controller_.engage(app_, std::string(kAlias)));
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.call);
    EXPECT_THAT(api_->calls, ElementsAreArray(names));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("failing call " + std::to_string(i) + ": " + c.call);
    auto api = std::make_shared<RecordingWfpApi>();
    api->luids[kAlias] = kLuid;
    api->fail_call = i;
    KillSwitchController controller(std::make_unique<WfpBackend>(api), EngineIdentity{});
    std::string log;
    Status st = Status{};
    log = logged([&] { st = controller.engage(app_, std::string(kAlias)); });
    EXPECT_EQ(api->unfreed_app_ids, 0);
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().to_string();
      EXPECT_EQ(api->filters.size(), c.filters);
      EXPECT_TRUE(controller.is_engaged());
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), c.error);
    EXPECT_THAT(api->filters, IsEmpty());
    EXPECT_THAT(api->sublayers, IsEmpty());
    EXPECT_EQ(api->open_engines, 0);
    EXPECT_FALSE(controller.is_engaged());
    if (i >= 2) {
      EXPECT_THAT(log, HasSubstr("kill-switch disengaged")) << "the partial set is torn down";
    } else {
      EXPECT_THAT(log, Not(HasSubstr("kill-switch disengaged")));
    }
  }
}

TEST_F(WfpKillSwitch, AFailedSublayerOnlyClosesTheEngine) {
  api_->fail_call = 1;
  ASSERT_FALSE(controller_.engage(app_, std::string(kAlias)));
  EXPECT_THAT(api_->calls, ElementsAre("FwpmEngineOpen0", "FwpmSubLayerAdd0", "FwpmEngineClose0"));
}

TEST_F(WfpKillSwitch, EngagingTwiceChangesNothing) {
  ASSERT_TRUE(controller_.engage(app_, std::string(kAlias)));
  const auto rows = api_->rows();
  const std::size_t calls = api_->calls.size();

  std::string log = logged([&] { ASSERT_TRUE(controller_.engage(app_, std::string(kAlias))); });

  EXPECT_THAT(log, HasSubstr("INFO qor_agent::wfp::controller: kill-switch already engaged — no-op"));
  EXPECT_EQ(api_->calls.size(), calls);
  EXPECT_EQ(api_->rows(), rows);
}

TEST_F(WfpKillSwitch, AnEngagementThatCannotPermitTheAppLeavesNothing) {
  struct Case {
    const char* what;
    fs::path app;
    bool null_app_id;
    std::string error;
  };
  const Case cases[] = {
      {"missing file", dir_ / "gone.exe", false, "permit-app: file does not exist: " + (dir_ / "gone.exe").string()},
      {"no application id", app_, true, "AppId blob is null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api_ = std::make_shared<RecordingWfpApi>();
    api_->luids[kAlias] = kLuid;
    api_->null_app_id = c.null_app_id;
    KillSwitchController controller(std::make_unique<WfpBackend>(api_), EngineIdentity{});
    Status st = controller.engage(c.app, std::string(kAlias));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), c.error);
    EXPECT_THAT(api_->filters, IsEmpty());
    EXPECT_THAT(api_->sublayers, IsEmpty());
    EXPECT_EQ(api_->open_engines, 0);
    EXPECT_FALSE(controller.is_engaged());
  }
}

TEST_F(WfpKillSwitch, DisengagingWhenNotEngagedOnlyWarns) {
  std::string log = logged([&] { controller_.disengage(); });
  EXPECT_THAT(log, HasSubstr("WARN qor_agent::wfp::controller: kill-switch disengage called but was not engaged"));
  EXPECT_THAT(api_->calls, IsEmpty());
}

TEST_F(WfpKillSwitch, EveryEngagementUsesFreshVersion4Keys) {
  const std::regex v4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(controller_.engage(app_, std::string(kAlias)));
    std::vector<std::string> keys = {guid_text(api_->sublayers[0].key)};
    for (const auto& f : api_->filters) keys.push_back(guid_text(f.key));
    for (const auto& k : keys) {
      EXPECT_TRUE(std::regex_match(k, v4)) << k;
      EXPECT_TRUE(seen.insert(k).second) << k << " was used before";
    }
    controller_.disengage();
  }
}

TEST_F(WfpKillSwitch, FiltersOutliveTheController) {
  {
    KillSwitchController controller(std::make_unique<WfpBackend>(api_), EngineIdentity{});
    ASSERT_TRUE(controller.engage(app_, std::string(kAlias)));
  }
  EXPECT_EQ(api_->filters.size(), 11u) << "an agent that goes away leaves the machine closed";
  EXPECT_EQ(api_->sublayers.size(), 1u);
  EXPECT_EQ(api_->open_engines, 0) << "only the engine handle is closed";
}

TEST_F(WfpKillSwitch, AdoptsFiltersLeftByADeadAgentAndRemovesThemOnDisengage) {
  api_->leave_filters_of_a_dead_agent(kSublayerName, 11);
  api_->leave_filters_of_a_dead_agent("someone else's sublayer", 3);

  std::string log = logged([&] { controller_.adopt_leftovers(); });

  EXPECT_THAT(log, HasSubstr("WARN qor_agent::wfp::controller: kill-switch: adopted 11 filters left by a previous agent"));
  EXPECT_TRUE(controller_.is_engaged());
  EXPECT_EQ(api_->filters.size(), 14u) << "adopting changes nothing";

  controller_.disengage();
  EXPECT_FALSE(controller_.is_engaged());
  ASSERT_EQ(api_->filters.size(), 3u) << "only ours go";
  for (const auto& f : api_->filters) EXPECT_THAT(f.row, HasSubstr("left filter"));
  ASSERT_EQ(api_->sublayers.size(), 1u);
  EXPECT_EQ(api_->sublayers[0].name, "someone else's sublayer");
  EXPECT_EQ(api_->open_engines, 0);
}

TEST_F(WfpKillSwitch, NothingLeftMeansNothingAdopted) {
  api_->leave_filters_of_a_dead_agent("someone else's sublayer", 3);
  controller_.adopt_leftovers();
  EXPECT_FALSE(controller_.is_engaged());
  EXPECT_EQ(api_->open_engines, 0);
}

// The set in force goes only once the fresh one is complete, whether an earlier agent
// left it or it was engaged for the tunnel a reconnect has just replaced.
TEST_F(WfpKillSwitch, EngageReplacesTheSetInForceOnlyOnceTheFreshOneIsIn) {
  constexpr const char* kNewAlias = "qortun8";
  struct Case {
    const char* what;
    std::function<void(KillSwitchController&)> before;
    const char* replaced;
  };
  const Case cases[] = {
      {"left by a dead agent",
       [&](KillSwitchController& c) {
         api_->leave_filters_of_a_dead_agent(kSublayerName, 11);
         c.adopt_leftovers();
       },
       "kill-switch: 11 adopted filters replaced by a fresh set"},
      {"engaged for the previous tunnel",
       [&](KillSwitchController& c) { ASSERT_TRUE(c.engage(app_, std::string(kAlias))); },
       "kill-switch: 11 filters replaced by a fresh set for the new policy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    api_ = std::make_shared<RecordingWfpApi>();
    api_->luids[kAlias] = kLuid;
    api_->luids[kNewAlias] = kLuid + 1;
    KillSwitchController controller(std::make_unique<WfpBackend>(api_), EngineIdentity{});
    c.before(controller);
    std::set<std::string> old_keys;
    for (const auto& f : api_->filters) old_keys.insert(guid_text(f.key));
    const std::size_t before = api_->calls.size();

    std::string log = logged([&] { ASSERT_TRUE(controller.engage(app_, std::string(kNewAlias))); });

    EXPECT_THAT(log, Not(HasSubstr("no-op")));
    EXPECT_THAT(log, HasSubstr(c.replaced));
    const auto calls = api_->calls_since(before);
    std::size_t last_add = 0;
    std::size_t first_old_delete = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].starts_with("FwpmFilterAdd0")) last_add = i;
      if (calls[i].starts_with("FwpmFilterDeleteByKey0") && first_old_delete == calls.size()) first_old_delete = i;
    }
    EXPECT_LT(last_add, first_old_delete) << "the fresh set is complete before the old one goes";
    EXPECT_EQ(api_->filters.size(), 11u);
    for (const auto& f : api_->filters) EXPECT_EQ(old_keys.count(guid_text(f.key)), 0u) << f.row;
    EXPECT_THAT(api_->rows(), Contains(HasSubstr(kNewAlias)));
    ASSERT_EQ(api_->sublayers.size(), 1u);
    EXPECT_EQ(api_->open_engines, 1);
    EXPECT_TRUE(controller.is_engaged());
    controller.disengage();
  }
}

TEST_F(WfpKillSwitch, AFailedReplacementKeepsTheAdoptedSetInForce) {
  api_->leave_filters_of_a_dead_agent(kSublayerName, 11);
  controller_.adopt_leftovers();
  const auto rows = api_->rows();

  Status st = controller_.engage(dir_ / "gone.exe", std::nullopt);

  ASSERT_FALSE(st);
  EXPECT_TRUE(controller_.is_engaged()) << "the machine stays closed";
  EXPECT_EQ(api_->rows(), rows);
}

TEST_F(WfpKillSwitch, StoppingTheAgentDisengagesForGood) {
  ASSERT_TRUE(controller_.engage(app_, std::string(kAlias)));
  controller_.shut_down();

  // A connection still being served while the agent stops must not close the machine
  // again behind the agent's back.
  Status late = controller_.engage(app_, std::string(kAlias));

  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "kill-switch: the agent is stopping");
  expect_nothing_left();
}

// Like an nftables table replaced in one transaction: a failed replacement takes the set
// that was in force with it.
class ReplacingBackend final : public KillSwitchBackend {
 public:
  struct Set final : InstalledFilters {
    [[nodiscard]] std::size_t count() const override { return 9; }
    void remove() override {}
    void retire() override {}
  };
  bool left_by_dead_agent = true;

  Result<std::unique_ptr<InstalledFilters>> engage(const KillSwitchPolicy&) override {
    left_by_dead_agent = false;
    return Error("nftables: verify table inet qor_killswitch");
  }
  Result<std::unique_ptr<InstalledFilters>> find_leftovers() override {
    if (!left_by_dead_agent) return std::unique_ptr<InstalledFilters>();
    return std::unique_ptr<InstalledFilters>(std::make_unique<Set>());
  }
};

TEST(KillSwitchControllerTest, AFailedReplacementReportsWhatTheSystemHoldsAfterwards) {
  auto owned = std::make_unique<ReplacingBackend>();
  KillSwitchController controller(std::move(owned), EngineIdentity{});
  controller.adopt_leftovers();
  ASSERT_TRUE(controller.is_engaged());

  EXPECT_FALSE(controller.engage(std::nullopt, std::nullopt));
  EXPECT_FALSE(controller.is_engaged()) << "the adopted set is gone; status must not claim it";
}

}  // namespace
}  // namespace qor::agent::wfp
