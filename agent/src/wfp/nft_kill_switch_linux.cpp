// The kill-switch on Linux: one nftables table of our own, "inet qor_killswitch", with
// one output chain that mirrors the outbound-connection layers the Windows filters sit
// in. Every packet of a flow this machine opens is refused, whatever the flow's age,
// unless it leaves over loopback or the tunnel interface, comes from the engine's own
// identity, or is the machine's network upkeep (DHCP, neighbour discovery). Packets that
// answer a flow a peer opened (an SSH session into the machine) pass, as they do under
// the Windows connect layers.
//
// TCP is refused with a reset and everything else with "administratively prohibited",
// so programs fail at once instead of waiting out their time-outs (a refused TCP connect
// would otherwise surface only at the first SYN retry).
//
// The whole table is written in one transaction that first removes any table of ours, so
// a fresh set replaces an adopted one with no gap, and a failed write changes nothing.
// The text holds only numbers besides our own words: no interface name or path from a
// request reaches it.
#include <net/if.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "sandbox/engine_identity.h"
#include "sandbox/path_text.h"
#include "service/log.h"
#include "wfp/backend.h"
#include "wfp/nft_session.h"

namespace qor::agent::wfp {

namespace {

constexpr log::Logger kEngineLog{"qor_agent::wfp::engine"};
constexpr log::Logger kLog{"qor_agent::wfp::kill_switch"};

constexpr const char* kFamily = "inet";
constexpr const char* kTable = "qor_killswitch";

// What the policy resolves to on this machine.
struct Rules {
  std::optional<unsigned> tun_index;
  EngineIdentity engine;  // empty: the engine is not permitted
};

class RuleText {
 public:
  void add(const std::string& body, const char* comment) {
    text_ += fmt::format("    {} comment \"{}\"\n", body, comment);
    ++count_;
  }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::size_t count() const { return count_; }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

RuleText chain_rules(const Rules& r) {
  RuleText rules;
  rules.add("oif \"lo\" accept", "QOR permit loopback");
  if (r.tun_index) rules.add(fmt::format("oif {} accept", *r.tun_index), "QOR permit TUN iface");
  if (r.engine.uid) {
    rules.add(fmt::format("meta skuid {} accept", *r.engine.uid), "QOR permit app (engine user)");
  }
  rules.add(fmt::format("meta nfproto ipv4 udp sport {} udp dport {} accept", kDhcp4ClientPort, kDhcp4ServerPort),
            "QOR permit DHCP (v4)");
  rules.add(fmt::format("meta nfproto ipv6 udp sport {} udp dport {} accept", kDhcp6ClientPort, kDhcp6ServerPort),
            "QOR permit DHCP (v6)");
  rules.add(fmt::format("icmpv6 type {}-{} accept", kNeighbourDiscoveryFirst, kNeighbourDiscoveryLast),
            "QOR permit neighbour discovery (v6)");
  rules.add("ct direction reply accept", "QOR permit answers to flows a peer opened");
  rules.add("meta l4proto tcp reject with tcp reset", "QOR block-all (TCP reset)");
  rules.add("reject with icmpx admin-prohibited", "QOR block-all");
  return rules;
}

// The transaction: drop any table of ours ("add" first so the delete never fails), then
// write the fresh one.
std::string transaction(const RuleText& rules) {
  return fmt::format(
      "add table {0} {1}\n"
      "delete table {0} {1}\n"
      "table {0} {1} {{\n"
      "  chain output {{\n"
      "    type filter hook output priority filter; policy accept;\n"
      "{2}"
      "  }}\n"
      "}}\n",
      kFamily, kTable, rules.text());
}

struct TableFacts {
  std::uint64_t handle = 0;
  std::size_t rules = 0;
};

// One libnftables context for the backend's life, used by one caller at a time. Opening
// and closing its netlink socket each time would cost the kernel a grace period per
// operation, far more than the commands themselves.
class SharedSession {
 public:
  // Runs `fn` with the session, opening it on first use.
  template <class F>
  auto with(F&& fn) -> decltype(fn(std::declval<NftSession&>())) {
    std::lock_guard lock(mu_);
    if (!session_) {
      auto opened = NftSession::open();
      if (!opened) return std::move(opened).error();
      session_.emplace(std::move(*opened));
    }
    return fn(*session_);
  }

 private:
  std::mutex mu_;
  std::optional<NftSession> session_;
};

// Our table as the kernel holds it: its handle and rule count.
Result<TableFacts> read_table(NftSession& session) {
  auto listed = session.list(fmt::format("list table {} {}", kFamily, kTable));
  if (!listed) return std::move(listed).error().context(fmt::format("list table {} {}", kFamily, kTable));
  TableFacts facts;
  for (const auto& item : listed->value("nftables", json::Json::array())) {
    if (const json::Json* table = json::get_object(item, "table")) facts.handle = table->value("handle", std::uint64_t{0});
    if (item.is_object() && item.contains("rule")) ++facts.rules;
  }
  return facts;
}

// Whether a table of ours exists at all.
Result<bool> table_exists(NftSession& session) {
  auto tables = session.list(fmt::format("list tables {}", kFamily));
  if (!tables) return std::move(tables).error().context("list nftables tables");
  for (const auto& item : tables->value("nftables", json::Json::array())) {
    const json::Json* table = json::get_object(item, "table");
    if (table != nullptr && table->value("name", "") == kTable) return true;
  }
  return false;
}

void delete_table(NftSession& session, std::uint64_t handle) {
  if (Status st = session.run(fmt::format("delete table {} handle {}", kFamily, handle)); !st) {
    kEngineLog.debug("nftables: delete table {} {} (handle {}): {}", kFamily, kTable, handle, st.error().to_string());
  }
}

class NftFilterSet : public InstalledFilters {
 public:
  NftFilterSet(std::shared_ptr<SharedSession> session, std::uint64_t handle, std::size_t count)
      : session_(std::move(session)), handle_(handle), count_(count) {}

  [[nodiscard]] std::size_t count() const override { return count_; }

  void remove() override {
    // By handle, not by name: a fresh set may already have replaced this table under
    // the same name (an engage that raced this teardown), and it must stay.
    Status opened = session_->with([&](NftSession& s) {
      delete_table(s, handle_);
      return Status{};
    });
    if (!opened) kEngineLog.debug("nftables: {}", opened.error().to_string());
    kLog.info("kill-switch disengaged");
  }

  // The fresh set's transaction removed this table together with writing its own.
  void retire() override {}

 private:
  std::shared_ptr<SharedSession> session_;
  std::uint64_t handle_;
  std::size_t count_;
};

Result<Rules> resolve(const KillSwitchPolicy& policy) {
  Rules rules;
  if (policy.tun_alias) {
    const std::string& alias = *policy.tun_alias;
    const unsigned index = ::if_nametoindex(alias.c_str());
    if (index != 0) {
      rules.tun_index = index;
    } else {
      Error cause = Error(fmt::format("if_nametoindex('{}'): {}", alias, errno_text(errno)))
                        .context(fmt::format("resolve TUN alias '{}'", alias));
      kLog.warn(
          "kill-switch: could not install TUN-interface permit for '{}': {}; falling back to app-only "
          "allowlist (user apps may be blocked)",
          alias, cause.to_string());
    }
  }
  if (policy.app) {
    const std::string text = sandbox::path_text(*policy.app);
    std::error_code ec;
    if (!std::filesystem::exists(*policy.app, ec)) return Error("permit-app: file does not exist: " + text);
    // nftables cannot match an executable; the engine is recognised by the identity it
    // runs under, which its children inherit.
    if (!policy.engine.uid) {
      return Error(fmt::format("permit-app: no identity to recognise {} by (user {} does not exist)", text,
                               sandbox::kEngineUser));
    }
    rules.engine = policy.engine;
  }
  return rules;
}

class NftBackend final : public KillSwitchBackend {
 public:
  Result<std::unique_ptr<InstalledFilters>> engage(const KillSwitchPolicy& policy) override {
    auto rules = resolve(policy);
    if (!rules) return std::move(rules).error();
    const RuleText text = chain_rules(*rules);
    auto installed = session_->with([&](NftSession& s) -> Result<TableFacts> {
      if (Status st = s.run(transaction(text)); !st) {
        return std::move(st).error().context(fmt::format("nftables: install table {} {}", kFamily, kTable));
      }
      // Verify what the kernel holds before calling the machine closed.
      auto facts = read_table(s);
      if (facts && facts->rules == text.count()) return facts;
      Error failure = !facts ? std::move(facts).error()
                             : Error(fmt::format("table holds {} rules, expected {}", facts->rules, text.count()));
      if (facts) delete_table(s, facts->handle);
      return std::move(failure).context(fmt::format("nftables: verify table {} {}", kFamily, kTable));
    });
    if (!installed) return std::move(installed).error();
    kEngineLog.info("nftables table {} {} installed, handle={}", kFamily, kTable, installed->handle);
    if (rules->tun_index) kLog.info("kill-switch: permit TUN interface '{}' installed", *policy.tun_alias);
    kLog.info("kill-switch engaged: {} filters installed", text.count());
    return std::unique_ptr<InstalledFilters>(std::make_unique<NftFilterSet>(session_, installed->handle, text.count()));
  }

  Result<std::unique_ptr<InstalledFilters>> find_leftovers() override {
    auto found = session_->with([&](NftSession& s) -> Result<std::optional<TableFacts>> {
      auto exists = table_exists(s);
      if (!exists) return std::move(exists).error();
      if (!*exists) return std::optional<TableFacts>();
      auto facts = read_table(s);
      if (!facts) return std::move(facts).error();
      return std::optional<TableFacts>(*facts);
    });
    if (!found) return std::move(found).error();
    if (!*found) return std::unique_ptr<InstalledFilters>();
    kEngineLog.info("nftables table {} {} found, handle={}", kFamily, kTable, (*found)->handle);
    return std::unique_ptr<InstalledFilters>(std::make_unique<NftFilterSet>(session_, (*found)->handle, (*found)->rules));
  }

 private:
  std::shared_ptr<SharedSession> session_ = std::make_shared<SharedSession>();
};

}  // namespace

std::unique_ptr<KillSwitchBackend> make_platform_backend() { return std::make_unique<NftBackend>(); }

bool engine_permitted_by_path() { return false; }

}  // namespace qor::agent::wfp
