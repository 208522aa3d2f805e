// The filtering-engine session and our sublayer: the record that exists exactly while the
// kill-switch is engaged through WFP. It holds the engine handle, the sublayer key(s)
// and the keys of the filters added so far, in the order added.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "error.h"
#include "wfp/wfp_api.h"

namespace qor::agent::wfp {

inline constexpr const char* kSublayerName = "QOR Agent kill-switch sublayer";
inline constexpr std::uint16_t kSublayerWeight = 0x1000;

class WfpEngine {
 public:
  // Opens the engine and adds a sublayer under a new random key. On failure nothing is
  // left open.
  static Result<std::unique_ptr<WfpEngine>> open(std::shared_ptr<WfpApi> api);

  // Opens the engine and collects every sublayer of ours, with its filters, that an
  // earlier agent left; null when there is none.
  static Result<std::unique_ptr<WfpEngine>> open_leftovers(std::shared_ptr<WfpApi> api);

  // Closes the engine handle if still open; the filters stay in force (the session is
  // not dynamic).
  ~WfpEngine();
  WfpEngine(const WfpEngine&) = delete;
  WfpEngine& operator=(const WfpEngine&) = delete;

  // Adds `filter` to our sublayer under a new random key (both set here) and records
  // the key. Error: "FwpmFilterAdd0({name}) rc={rc}".
  Status add_filter(FilterSpec filter);

  [[nodiscard]] std::size_t filter_count() const { return filter_keys_.size(); }
  [[nodiscard]] const std::vector<Guid>& filter_keys() const { return filter_keys_; }

  // Teardown, first half: deletes every recorded filter in the order added; a failure is
  // only logged and the rest still go.
  void delete_filters();
  // Teardown, second half: deletes the sublayer(s) and closes the engine.
  void delete_sublayers_and_close();

 private:
  WfpEngine(std::shared_ptr<WfpApi> api, EngineHandle engine);
  void close();

  std::shared_ptr<WfpApi> api_;
  EngineHandle engine_ = nullptr;
  bool open_ = false;
  // Ours (one) or, when adopted, every one an earlier agent left.
  std::vector<Guid> sublayers_;
  std::vector<Guid> filter_keys_;
};

}  // namespace qor::agent::wfp
