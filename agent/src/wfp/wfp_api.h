// The Windows Filtering Platform calls the kill-switch makes, behind one narrow interface
// in portable types, so the filter algorithm builds and is tested everywhere: the real
// calls live in wfp_api_win.cpp; the tests record calls through a fake.
//
// Every call returns the platform's 32-bit return code; 0 is success.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "error.h"

namespace qor::agent::wfp {

// A GUID with the platform's field layout.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend bool operator==(const Guid&, const Guid&) = default;
};

// A new random version-4 GUID: 16 bytes from the operating system's generator, version
// nibble 4, variant bits 10.
Result<Guid> random_guid();

// "8-4-4-4-12", upper-case hexadecimal, no braces.
std::string guid_text(const Guid& guid);

// The two layers every filter of ours sits in: outbound connection attempts.
enum class Layer { ale_auth_connect_v4, ale_auth_connect_v6 };

enum class Action { permit, block };

// Condition fields (for ICMP the local-port field carries the ICMP type).
enum class Field { flags, ip_local_interface, ale_app_id, ip_protocol, ip_local_port, ip_remote_port };

enum class Match { equal, flags_all_set, range };

// An application id as the platform handed it out; released with free_memory().
struct AppIdBlob {
  void* native = nullptr;  // the platform's blob; null when none was returned
  std::vector<std::uint8_t> bytes;  // a copy of its content, for the record
};

struct Range16 {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  friend bool operator==(const Range16&, const Range16&) = default;
};

// The value a condition compares with. `const AppIdBlob*` points at the blob the caller
// holds until the filter is added.
using ConditionValue =
    std::variant<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, const AppIdBlob*, Range16>;

struct Condition {
  Field field;
  Match match;
  ConditionValue value;
};

inline constexpr std::uint32_t kConditionFlagIsLoopback = 1;
inline constexpr std::uint8_t kProtocolUdp = 17;
inline constexpr std::uint8_t kProtocolIcmpv6 = 58;

struct SublayerSpec {
  Guid key;
  std::string name;
  std::uint16_t weight = 0;
};

struct FilterSpec {
  Guid key;
  std::string name;
  Layer layer = Layer::ale_auth_connect_v4;
  Guid sublayer;
  std::uint64_t weight = 0;
  std::vector<Condition> conditions;  // all must hold
  Action action = Action::block;
};

using EngineHandle = void*;

class WfpApi {
 public:
  virtual ~WfpApi() = default;

  // FwpmEngineOpen0: the local machine, Windows authentication, no session structure
  // (not dynamic, so the filters outlive the handle).
  virtual std::uint32_t engine_open(EngineHandle& engine) = 0;
  // FwpmEngineClose0.
  virtual std::uint32_t engine_close(EngineHandle engine) = 0;
  // FwpmSubLayerAdd0, no security descriptor.
  virtual std::uint32_t sublayer_add(EngineHandle engine, const SublayerSpec& sublayer) = 0;
  // FwpmSubLayerDeleteByKey0.
  virtual std::uint32_t sublayer_delete_by_key(EngineHandle engine, const Guid& key) = 0;
  // FwpmFilterAdd0, no security descriptor, no filter id requested.
  virtual std::uint32_t filter_add(EngineHandle engine, const FilterSpec& filter) = 0;
  // FwpmFilterDeleteByKey0.
  virtual std::uint32_t filter_delete_by_key(EngineHandle engine, const Guid& key) = 0;
  // FwpmGetAppIdFromFileName0.
  virtual std::uint32_t app_id_from_file_name(const std::filesystem::path& file, AppIdBlob& blob) = 0;
  // FwpmFreeMemory0 on a blob from app_id_from_file_name().
  virtual void free_memory(AppIdBlob& blob) = 0;
  // ConvertInterfaceAliasToLuid.
  virtual std::uint32_t interface_alias_to_luid(const std::string& alias, std::uint64_t& luid) = 0;

  // The keys of every sublayer with this display name (FwpmSubLayerCreateEnumHandle0,
  // FwpmSubLayerEnum0, FwpmSubLayerDestroyEnumHandle0).
  virtual std::uint32_t sublayers_named(EngineHandle engine, const std::string& name,
                                        std::vector<Guid>& keys) = 0;
  // The keys of the filters of `layer` that sit in `sublayer` (FwpmFilterCreateEnumHandle0,
  // FwpmFilterEnum0, FwpmFilterDestroyEnumHandle0).
  virtual std::uint32_t filters_in_sublayer(EngineHandle engine, Layer layer, const Guid& sublayer,
                                            std::vector<Guid>& keys) = 0;
};

// "0x…" form of a return code, as every log line and error text prints it.
std::string rc_text(std::uint32_t rc);

}  // namespace qor::agent::wfp
