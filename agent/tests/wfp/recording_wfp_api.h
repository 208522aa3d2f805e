// A stand-in for the Windows Filtering Platform: it keeps the sublayers and filters that
// are "installed", records every call in order, and fails the call a test picks.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "wfp/wfp_api.h"

namespace qor::agent::wfp::testing {

// A filter as it sits in the engine, its conditions in readable form.
struct InstalledFilter {
  Guid key;
  Guid sublayer;
  Layer layer;
  std::string row;  // "name | layer | weight | conditions | action"
};

struct InstalledSublayer {
  Guid key;
  std::string name;
  std::uint16_t weight;
};

inline std::string layer_text(Layer layer) { return layer == Layer::ale_auth_connect_v4 ? "v4" : "v6"; }

inline std::string field_text(Field field) {
  switch (field) {
    case Field::flags: return "flags";
    case Field::ip_local_interface: return "local-interface";
    case Field::ale_app_id: return "app-id";
    case Field::ip_protocol: return "protocol";
    case Field::ip_local_port: return "local-port";
    case Field::ip_remote_port: return "remote-port";
  }
  return "?";
}

inline std::string condition_text(const Condition& c) {
  std::string value = std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::uint8_t>) {
          return fmt::format("u8 {}", v);
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
          return fmt::format("u16 {}", v);
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          return fmt::format("u32 {}", v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return fmt::format("u64 {:#x}", v);
        } else if constexpr (std::is_same_v<T, const AppIdBlob*>) {
          return "blob " + std::string(v->bytes.begin(), v->bytes.end());
        } else {
          return fmt::format("u16 {}..{}", v.low, v.high);
        }
      },
      c.value);
  const char* match = c.match == Match::equal ? "==" : c.match == Match::flags_all_set ? "all-set" : "in";
  return fmt::format("{} {} {}", field_text(c.field), match, value);
}

inline std::string filter_row(const FilterSpec& f) {
  std::string conditions;
  for (const auto& c : f.conditions) {
    if (!conditions.empty()) conditions += " & ";
    conditions += condition_text(c);
  }
  if (conditions.empty()) conditions = "-";
  return fmt::format("{} | {} | {:#x} | {} | {}", f.name, layer_text(f.layer), f.weight, conditions,
                     f.action == Action::permit ? "permit" : "block");
}

class RecordingWfpApi : public WfpApi {
 public:
  static constexpr std::uint32_t kInjectedRc = 0x80320009;  // what a failed call returns

  // --- what the test arranges
  std::optional<std::size_t> fail_call;       // the index (into calls) of the call to fail
  std::map<std::string, std::uint64_t> luids;  // aliases that resolve
  bool null_app_id = false;

  // --- what the test inspects
  std::vector<std::string> calls;
  std::vector<InstalledSublayer> sublayers;
  std::vector<InstalledFilter> filters;          // in installation order
  int open_engines = 0;
  int unfreed_app_ids = 0;

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& f : filters) out.push_back(f.row);
    return out;
  }
  // The calls made from index `from` on.
  std::vector<std::string> calls_since(std::size_t from) const {
    return {calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()};
  }
  // A sublayer and filters as an agent that died while engaged leaves them.
  void leave_filters_of_a_dead_agent(const std::string& sublayer_name, std::size_t count) {
    Guid sublayer = *random_guid();
    sublayers.push_back({sublayer, sublayer_name, 0x1000});
    for (std::size_t i = 0; i < count; ++i) {
      filters.push_back({*random_guid(), sublayer, i % 2 == 0 ? Layer::ale_auth_connect_v4 : Layer::ale_auth_connect_v6,
                         fmt::format("left filter {}", i)});
    }
  }
  bool has_sublayer(const Guid& key) const {
    for (const auto& s : sublayers) {
      if (s.key == key) return true;
    }
    return false;
  }

  // --- WfpApi
  std::uint32_t engine_open(EngineHandle& engine) override {
    if (auto rc = record("FwpmEngineOpen0")) return rc;
    ++open_engines;
    engine = &open_engines;
    return 0;
  }
  std::uint32_t engine_close(EngineHandle) override {
    if (auto rc = record("FwpmEngineClose0")) return rc;
    --open_engines;
    return 0;
  }
  std::uint32_t sublayer_add(EngineHandle, const SublayerSpec& s) override {
    if (auto rc = record("FwpmSubLayerAdd0")) return rc;
    sublayers.push_back({s.key, s.name, s.weight});
    return 0;
  }
  std::uint32_t sublayer_delete_by_key(EngineHandle, const Guid& key) override {
    if (auto rc = record("FwpmSubLayerDeleteByKey0(" + guid_text(key) + ")")) return rc;
    for (auto it = sublayers.begin(); it != sublayers.end(); ++it) {
      if (it->key == key) {
        sublayers.erase(it);
        return 0;
      }
    }
    return kNotFound;
  }
  std::uint32_t filter_add(EngineHandle, const FilterSpec& f) override {
    if (auto rc = record("FwpmFilterAdd0(" + f.name + ")")) return rc;
    if (!has_sublayer(f.sublayer)) return kNotFound;
    filters.push_back({f.key, f.sublayer, f.layer, filter_row(f)});
    return 0;
  }
  std::uint32_t filter_delete_by_key(EngineHandle, const Guid& key) override {
    if (auto rc = record("FwpmFilterDeleteByKey0(" + guid_text(key) + ")")) return rc;
    for (auto it = filters.begin(); it != filters.end(); ++it) {
      if (it->key == key) {
        filters.erase(it);
        return 0;
      }
    }
    return kNotFound;
  }
  std::uint32_t app_id_from_file_name(const std::filesystem::path& file, AppIdBlob& blob) override {
    if (auto rc = record("FwpmGetAppIdFromFileName0")) return rc;
    if (null_app_id) return 0;
    ++unfreed_app_ids;
    blob.native = &unfreed_app_ids;
    const std::string id = "appid:" + file.filename().string();
    blob.bytes.assign(id.begin(), id.end());
    return 0;
  }
  void free_memory(AppIdBlob& blob) override {
    calls.push_back("FwpmFreeMemory0");
    if (blob.native != nullptr) --unfreed_app_ids;
    blob.native = nullptr;
  }
  std::uint32_t interface_alias_to_luid(const std::string& alias, std::uint64_t& luid) override {
    if (auto rc = record("ConvertInterfaceAliasToLuid(" + alias + ")")) return rc;
    auto it = luids.find(alias);
    if (it == luids.end()) return kElementNotFound;
    luid = it->second;
    return 0;
  }
  std::uint32_t sublayers_named(EngineHandle, const std::string& name, std::vector<Guid>& keys) override {
    if (auto rc = record("FwpmSubLayerEnum0")) return rc;
    for (const auto& s : sublayers) {
      if (s.name == name) keys.push_back(s.key);
    }
    return 0;
  }
  std::uint32_t filters_in_sublayer(EngineHandle, Layer layer, const Guid& sublayer,
                                    std::vector<Guid>& keys) override {
    if (auto rc = record("FwpmFilterEnum0(" + layer_text(layer) + ")")) return rc;
    for (const auto& f : filters) {
      if (f.sublayer == sublayer && f.layer == layer) keys.push_back(f.key);
    }
    return 0;
  }

 private:
  static constexpr std::uint32_t kNotFound = 0x80320003;
  static constexpr std::uint32_t kElementNotFound = 0x490;

  // Records the call; its injected failure code, or 0.
  std::uint32_t record(std::string call) {
    const bool fail = fail_call && *fail_call == calls.size();
    calls.push_back(std::move(call));
    return fail ? kInjectedRc : 0;
  }
};

}  // namespace qor::agent::wfp::testing
