#include "wfp/wfp_kill_switch.h"

#include <fmt/format.h>

#include <system_error>

#include "sandbox/path_text.h"
#include "service/log.h"
#include "wfp/wfp_engine.h"

namespace qor::agent::wfp {

namespace {

constexpr log::Logger kLog{"qor_agent::wfp::kill_switch"};

// The installed set: our engine record, torn down on demand.
class WfpFilterSet : public InstalledFilters {
 public:
  explicit WfpFilterSet(std::unique_ptr<WfpEngine> engine) : engine_(std::move(engine)) {}

  [[nodiscard]] std::size_t count() const override { return engine_->filter_count(); }
  WfpEngine& engine() { return *engine_; }

  void remove() override {
    engine_->delete_filters();
    kLog.info("kill-switch disengaged");
    engine_->delete_sublayers_and_close();
  }

  void retire() override {
    engine_->delete_filters();
    engine_->delete_sublayers_and_close();
  }

 private:
  std::unique_ptr<WfpEngine> engine_;
};

FilterSpec filter(std::string name, Layer layer, std::uint64_t weight, std::vector<Condition> conditions,
                  Action action) {
  FilterSpec f;
  f.name = std::move(name);
  f.layer = layer;
  f.weight = weight;
  f.conditions = std::move(conditions);
  f.action = action;
  return f;
}

// Adds the v4 filter, then its v6 twin with the same conditions.
Status add_pair(WfpEngine& engine, const std::string& name_v4, const std::string& name_v6,
                std::uint64_t weight, const std::vector<Condition>& conditions, Action action) {
  if (Status st = engine.add_filter(filter(name_v4, Layer::ale_auth_connect_v4, weight, conditions, action)); !st) {
    return st;
  }
  return engine.add_filter(filter(name_v6, Layer::ale_auth_connect_v6, weight, conditions, action));
}

Status add_loopback_pair(WfpEngine& engine) {
  return add_pair(engine, "QOR permit loopback (v4)", "QOR permit loopback (v6)", kWeightLoopback,
                  {{Field::flags, Match::flags_all_set, kConditionFlagIsLoopback}}, Action::permit);
}

Status add_tunnel_pair(WfpApi& api, WfpEngine& engine, const std::string& alias) {
  std::uint64_t luid = 0;
  if (auto rc = api.interface_alias_to_luid(alias, luid); rc != 0) {
    return Error(fmt::format("ConvertInterfaceAliasToLuid('{}') rc={:#x}", alias, rc))
        .context(fmt::format("resolve TUN alias '{}'", alias));
  }
  return add_pair(engine, "QOR permit TUN iface v4: " + alias, "QOR permit TUN iface v6: " + alias,
                  kWeightTunnel, {{Field::ip_local_interface, Match::equal, luid}}, Action::permit);
}

Status add_app_pair(WfpApi& api, WfpEngine& engine, const std::filesystem::path& app) {
  const std::string text = sandbox::path_text(app);
  std::error_code ec;
  if (!std::filesystem::exists(app, ec)) return Error("permit-app: file does not exist: " + text);
  AppIdBlob blob;
  if (auto rc = api.app_id_from_file_name(app, blob); rc != 0) {
    return Error(fmt::format("FwpmGetAppIdFromFileName0({}) rc={}", text, rc_text(rc)));
  }
  if (blob.native == nullptr) return Error("AppId blob is null");
  const std::string name = "QOR permit app: " + text;
  Status added = add_pair(engine, name, name, kWeightApp, {{Field::ale_app_id, Match::equal, &blob}},
                          Action::permit);
  api.free_memory(blob);  // also when an add failed
  return added;
}

// The machine's own network upkeep, which a long connection needs behind a closed
// firewall: DHCP renewals (v4 and v6) and IPv6 neighbour discovery.
Status add_upkeep_permits(WfpEngine& engine) {
  if (Status st = engine.add_filter(filter("QOR permit DHCP (v4)", Layer::ale_auth_connect_v4, kWeightUpkeep,
                                           {{Field::ip_protocol, Match::equal, kProtocolUdp},
                                            {Field::ip_local_port, Match::equal, kDhcp4ClientPort},
                                            {Field::ip_remote_port, Match::equal, kDhcp4ServerPort}},
                                           Action::permit));
      !st) {
    return st;
  }
  if (Status st = engine.add_filter(filter("QOR permit DHCP (v6)", Layer::ale_auth_connect_v6, kWeightUpkeep,
                                           {{Field::ip_protocol, Match::equal, kProtocolUdp},
                                            {Field::ip_local_port, Match::equal, kDhcp6ClientPort},
                                            {Field::ip_remote_port, Match::equal, kDhcp6ServerPort}},
                                           Action::permit));
      !st) {
    return st;
  }
  // For ICMP the local-port field carries the message type.
  return engine.add_filter(filter("QOR permit neighbour discovery (v6)", Layer::ale_auth_connect_v6,
                                  kWeightUpkeep,
                                  {{Field::ip_protocol, Match::equal, kProtocolIcmpv6},
                                   {Field::ip_local_port, Match::range,
                                    Range16{kNeighbourDiscoveryFirst, kNeighbourDiscoveryLast}}},
                                  Action::permit));
}

Status add_block_pair(WfpEngine& engine) {
  return add_pair(engine, "QOR block-all (v4)", "QOR block-all (v6)", kWeightBlock, {}, Action::block);
}

}  // namespace

WfpBackend::WfpBackend(std::shared_ptr<WfpApi> api) : api_(std::move(api)) {}

Result<std::unique_ptr<InstalledFilters>> WfpBackend::engage(const KillSwitchPolicy& policy) {
  auto opened = WfpEngine::open(api_);
  if (!opened) return std::move(opened).error();
  auto set = std::make_unique<WfpFilterSet>(std::move(*opened));
  WfpEngine& engine = set->engine();
  auto undo = [&set](Error e) -> Result<std::unique_ptr<InstalledFilters>> {
    set->remove();
    return e;
  };

  if (Status st = add_loopback_pair(engine); !st) return undo(std::move(st).error());
  if (policy.tun_alias) {
    // An alias that does not resolve is no reason to leave the machine open: without
    // the tunnel permit nothing leaks, other programs only lose their way out.
    if (Status st = add_tunnel_pair(*api_, engine, *policy.tun_alias); st) {
      kLog.info("kill-switch: permit TUN interface '{}' installed", *policy.tun_alias);
    } else {
      kLog.warn(
          "kill-switch: could not install TUN-interface permit for '{}': {}; falling back to app-only "
          "allowlist (user apps may be blocked)",
          *policy.tun_alias, st.error().to_string());
    }
  }
  if (policy.app) {
    if (Status st = add_app_pair(*api_, engine, *policy.app); !st) return undo(std::move(st).error());
  }
  if (Status st = add_upkeep_permits(engine); !st) return undo(std::move(st).error());
  if (Status st = add_block_pair(engine); !st) return undo(std::move(st).error());
  kLog.info("kill-switch engaged: {} filters installed", set->count());
  return std::unique_ptr<InstalledFilters>(std::move(set));
}

Result<std::unique_ptr<InstalledFilters>> WfpBackend::find_leftovers() {
  auto found = WfpEngine::open_leftovers(api_);
  if (!found) return std::move(found).error().context("look for filters left by a previous agent");
  if (!*found) return std::unique_ptr<InstalledFilters>();
  return std::unique_ptr<InstalledFilters>(std::make_unique<WfpFilterSet>(std::move(*found)));
}

}  // namespace qor::agent::wfp
