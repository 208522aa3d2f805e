// The real Windows Filtering Platform calls behind WfpApi, and this platform's backend.
#include <winsock2.h>
#include <windows.h>
#include <fwpmu.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <memory>
#include <type_traits>

#include "win_text.h"
#include "wfp/wfp_api.h"
#include "wfp/wfp_kill_switch.h"

namespace qor::agent::wfp {

namespace {

// Layer and condition keys (the SDK's values; mingw-w64 declares none of them).
constexpr GUID kLayerConnectV4{0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID kLayerConnectV6{0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
constexpr GUID kConditionFlags{0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
constexpr GUID kConditionLocalInterface{
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
constexpr GUID kConditionAppId{0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
constexpr GUID kConditionProtocol{0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
constexpr GUID kConditionLocalPort{0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}};
constexpr GUID kConditionRemotePort{
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};

// The page size of the enumerations; any value works, the loop runs until a short page.
constexpr UINT32 kEnumPage = 64;

GUID native(const Guid& g) {
  GUID out{};
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (std::size_t i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

Guid portable(const GUID& g) {
  Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  for (std::size_t i = 0; i < 8; ++i) out.data4[i] = g.Data4[i];
  return out;
}

const GUID& native(Layer layer) { return layer == Layer::ale_auth_connect_v4 ? kLayerConnectV4 : kLayerConnectV6; }

const GUID& native(Field field) {
  switch (field) {
    case Field::flags: return kConditionFlags;
    case Field::ip_local_interface: return kConditionLocalInterface;
    case Field::ale_app_id: return kConditionAppId;
    case Field::ip_protocol: return kConditionProtocol;
    case Field::ip_local_port: return kConditionLocalPort;
    case Field::ip_remote_port: return kConditionRemotePort;
  }
  return kConditionFlags;
}

FWP_MATCH_TYPE native(Match match) {
  switch (match) {
    case Match::equal: return FWP_MATCH_EQUAL;
    case Match::flags_all_set: return FWP_MATCH_FLAGS_ALL_SET;
    case Match::range: return FWP_MATCH_RANGE;
  }
  return FWP_MATCH_EQUAL;
}

// Native condition values point into buffers that must live until FwpmFilterAdd0 has
// returned (the engine copies them); this holds them for one call.
class ConditionBuffers {
 public:
  explicit ConditionBuffers(const std::vector<Condition>& conditions) {
    // Reserved up front so the pointers handed out never move.
    u64_.reserve(conditions.size());
    ranges_.reserve(conditions.size());
    for (const Condition& c : conditions) {
      FWPM_FILTER_CONDITION0 n{};
      n.fieldKey = native(c.field);
      n.matchType = native(c.match);
      set_value(n.conditionValue, c.value);
      native_.push_back(n);
    }
  }
  UINT32 count() const { return static_cast<UINT32>(native_.size()); }
  FWPM_FILTER_CONDITION0* data() { return native_.empty() ? nullptr : native_.data(); }

 private:
  void set_value(FWP_CONDITION_VALUE0& out, const ConditionValue& value) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::uint8_t>) {
            out.type = FWP_UINT8;
            out.uint8 = v;
          } else if constexpr (std::is_same_v<T, std::uint16_t>) {
            out.type = FWP_UINT16;
            out.uint16 = v;
          } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            out.type = FWP_UINT32;
            out.uint32 = v;
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            u64_.push_back(v);
            out.type = FWP_UINT64;
            out.uint64 = &u64_.back();
          } else if constexpr (std::is_same_v<T, const AppIdBlob*>) {
            out.type = FWP_BYTE_BLOB_TYPE;
            out.byteBlob = static_cast<FWP_BYTE_BLOB*>(v->native);
          } else {
            FWP_RANGE0 r{};
            r.valueLow.type = FWP_UINT16;
            r.valueLow.uint16 = v.low;
            r.valueHigh.type = FWP_UINT16;
            r.valueHigh.uint16 = v.high;
            ranges_.push_back(r);
            out.type = FWP_RANGE_TYPE;
            out.rangeValue = &ranges_.back();
          }
        },
        value);
  }

  std::vector<FWPM_FILTER_CONDITION0> native_;
  std::vector<UINT64> u64_;
  std::vector<FWP_RANGE0> ranges_;
};

class WindowsWfpApi final : public WfpApi {
 public:
  std::uint32_t engine_open(EngineHandle& engine) override {
    HANDLE h = nullptr;
    DWORD rc = FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr, &h);
    engine = h;
    return rc;
  }

  std::uint32_t engine_close(EngineHandle engine) override { return FwpmEngineClose0(engine); }

  std::uint32_t sublayer_add(EngineHandle engine, const SublayerSpec& spec) override {
    std::wstring name = win::to_wide(spec.name);
    FWPM_SUBLAYER0 sublayer{};
    sublayer.subLayerKey = native(spec.key);
    sublayer.displayData.name = name.data();
    sublayer.displayData.description = nullptr;
    sublayer.flags = 0;
    sublayer.providerKey = nullptr;
    sublayer.weight = spec.weight;
    return FwpmSubLayerAdd0(engine, &sublayer, nullptr);
  }

  std::uint32_t sublayer_delete_by_key(EngineHandle engine, const Guid& key) override {
    GUID k = native(key);
    return FwpmSubLayerDeleteByKey0(engine, &k);
  }

  std::uint32_t filter_add(EngineHandle engine, const FilterSpec& spec) override {
    std::wstring name = win::to_wide(spec.name);
    ConditionBuffers conditions(spec.conditions);
    UINT64 weight = spec.weight;
    FWPM_FILTER0 filter{};
    filter.filterKey = native(spec.key);
    filter.displayData.name = name.data();
    filter.displayData.description = nullptr;
    filter.flags = 0;  // neither persistent nor boot-time
    filter.providerKey = nullptr;
    filter.layerKey = native(spec.layer);
    filter.subLayerKey = native(spec.sublayer);
    filter.weight.type = FWP_UINT64;
    filter.weight.uint64 = &weight;
    filter.numFilterConditions = conditions.count();
    filter.filterCondition = conditions.data();
    filter.action.type = spec.action == Action::permit ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;
    filter.rawContext = 0;
    return FwpmFilterAdd0(engine, &filter, nullptr, nullptr);
  }

  std::uint32_t filter_delete_by_key(EngineHandle engine, const Guid& key) override {
    GUID k = native(key);
    return FwpmFilterDeleteByKey0(engine, &k);
  }

  std::uint32_t app_id_from_file_name(const std::filesystem::path& file, AppIdBlob& blob) override {
    FWP_BYTE_BLOB* id = nullptr;
    DWORD rc = FwpmGetAppIdFromFileName0(file.c_str(), &id);
    if (rc != 0) return rc;
    blob.native = id;
    if (id != nullptr && id->data != nullptr) blob.bytes.assign(id->data, id->data + id->size);
    return 0;
  }

  void free_memory(AppIdBlob& blob) override {
    if (blob.native == nullptr) return;
    void* p = blob.native;
    FwpmFreeMemory0(&p);
    blob.native = nullptr;
  }

  std::uint32_t interface_alias_to_luid(const std::string& alias, std::uint64_t& luid) override {
    auto wide = win::to_wide_checked(alias);
    if (!wide) return ERROR_INVALID_PARAMETER;
    NET_LUID out{};
    DWORD rc = ConvertInterfaceAliasToLuid(wide->c_str(), &out);
    if (rc == 0) luid = out.Value;
    return rc;
  }

  std::uint32_t sublayers_named(EngineHandle engine, const std::string& name, std::vector<Guid>& keys) override {
    HANDLE e = nullptr;
    if (DWORD rc = FwpmSubLayerCreateEnumHandle0(engine, nullptr, &e); rc != 0) return rc;
    const std::wstring wanted = win::to_wide(name);
    DWORD rc = 0;
    for (;;) {
      FWPM_SUBLAYER0** entries = nullptr;
      UINT32 n = 0;
      rc = FwpmSubLayerEnum0(engine, e, kEnumPage, &entries, &n);
      if (rc != 0) break;
      for (UINT32 i = 0; i < n; ++i) {
        const wchar_t* shown = entries[i]->displayData.name;
        if (shown != nullptr && wanted == shown) keys.push_back(portable(entries[i]->subLayerKey));
      }
      if (entries != nullptr) {
        void* p = entries;
        FwpmFreeMemory0(&p);
      }
      if (n < kEnumPage) break;
    }
    DWORD closed = FwpmSubLayerDestroyEnumHandle0(engine, e);
    return rc != 0 ? rc : closed;
  }

  std::uint32_t filters_in_sublayer(EngineHandle engine, Layer layer, const Guid& sublayer,
                                    std::vector<Guid>& keys) override {
    FWPM_FILTER_ENUM_TEMPLATE0 tmpl{};
    tmpl.layerKey = native(layer);
    tmpl.enumType = FWP_FILTER_ENUM_OVERLAPPING;
    tmpl.actionMask = 0xFFFFFFFF;
    HANDLE e = nullptr;
    if (DWORD rc = FwpmFilterCreateEnumHandle0(engine, &tmpl, &e); rc != 0) return rc;
    const GUID wanted = native(sublayer);
    DWORD rc = 0;
    for (;;) {
      FWPM_FILTER0** entries = nullptr;
      UINT32 n = 0;
      rc = FwpmFilterEnum0(engine, e, kEnumPage, &entries, &n);
      if (rc != 0) break;
      for (UINT32 i = 0; i < n; ++i) {
        if (IsEqualGUID(entries[i]->subLayerKey, wanted)) keys.push_back(portable(entries[i]->filterKey));
      }
      if (entries != nullptr) {
        void* p = entries;
        FwpmFreeMemory0(&p);
      }
      if (n < kEnumPage) break;
    }
    DWORD closed = FwpmFilterDestroyEnumHandle0(engine, e);
    return rc != 0 ? rc : closed;
  }
};

}  // namespace

std::unique_ptr<KillSwitchBackend> make_platform_backend() {
  return std::make_unique<WfpBackend>(std::make_shared<WindowsWfpApi>());
}

bool engine_permitted_by_path() { return true; }

}  // namespace qor::agent::wfp
