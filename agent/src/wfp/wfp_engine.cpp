#include "wfp/wfp_engine.h"

#include <fmt/format.h>

#include "service/log.h"

namespace qor::agent::wfp {

namespace {

constexpr log::Logger kLog{"qor_agent::wfp::engine"};

}  // namespace

std::string rc_text(std::uint32_t rc) { return fmt::format("{:#x}", rc); }

WfpEngine::WfpEngine(std::shared_ptr<WfpApi> api, EngineHandle engine)
    : api_(std::move(api)), engine_(engine), open_(true) {}

WfpEngine::~WfpEngine() { close(); }

Result<std::unique_ptr<WfpEngine>> WfpEngine::open(std::shared_ptr<WfpApi> api) {
  EngineHandle handle = nullptr;
  if (auto rc = api->engine_open(handle); rc != 0) {
    return Error("FwpmEngineOpen0 failed, rc=" + rc_text(rc));
  }
  std::unique_ptr<WfpEngine> engine(new WfpEngine(std::move(api), handle));
  auto key = random_guid();
  if (!key) return std::move(key).error().context("new sublayer key");
  SublayerSpec sublayer{*key, kSublayerName, kSublayerWeight};
  if (auto rc = engine->api_->sublayer_add(handle, sublayer); rc != 0) {
    // Only the engine is closed (by the destructor); there is nothing else to undo.
    return Error("FwpmSubLayerAdd0 failed, rc=" + rc_text(rc));
  }
  engine->sublayers_.push_back(*key);
  kLog.info("WFP engine opened, sublayer_key={}", guid_text(*key));
  return engine;
}

Result<std::unique_ptr<WfpEngine>> WfpEngine::open_leftovers(std::shared_ptr<WfpApi> api) {
  EngineHandle handle = nullptr;
  if (auto rc = api->engine_open(handle); rc != 0) {
    return Error("FwpmEngineOpen0 failed, rc=" + rc_text(rc));
  }
  std::unique_ptr<WfpEngine> engine(new WfpEngine(std::move(api), handle));
  std::vector<Guid> sublayers;
  if (auto rc = engine->api_->sublayers_named(handle, kSublayerName, sublayers); rc != 0) {
    return Error(fmt::format("look for sublayer '{}': rc={}", kSublayerName, rc_text(rc)));
  }
  if (sublayers.empty()) return std::unique_ptr<WfpEngine>();
  for (const Guid& sublayer : sublayers) {
    for (Layer layer : {Layer::ale_auth_connect_v4, Layer::ale_auth_connect_v6}) {
      std::vector<Guid> keys;
      if (auto rc = engine->api_->filters_in_sublayer(handle, layer, sublayer, keys); rc != 0) {
        return Error(fmt::format("list filters of sublayer {}: rc={}", guid_text(sublayer), rc_text(rc)));
      }
      engine->filter_keys_.insert(engine->filter_keys_.end(), keys.begin(), keys.end());
    }
    kLog.info("WFP engine opened, found sublayer_key={}", guid_text(sublayer));
  }
  engine->sublayers_ = std::move(sublayers);
  return engine;
}

Status WfpEngine::add_filter(FilterSpec filter) {
  auto key = random_guid();
  if (!key) return std::move(key).error().context("new filter key for " + filter.name);
  filter.key = *key;
  filter.sublayer = sublayers_.front();
  if (auto rc = api_->filter_add(engine_, filter); rc != 0) {
    return Error(fmt::format("FwpmFilterAdd0({}) rc={}", filter.name, rc_text(rc)));
  }
  filter_keys_.push_back(*key);
  return {};
}

void WfpEngine::delete_filters() {
  for (const Guid& key : filter_keys_) {
    if (auto rc = api_->filter_delete_by_key(engine_, key); rc != 0) {
      kLog.debug("FwpmFilterDeleteByKey0({}) rc={}", guid_text(key), rc_text(rc));
    }
  }
  filter_keys_.clear();
}

void WfpEngine::delete_sublayers_and_close() {
  for (const Guid& sublayer : sublayers_) {
    if (auto rc = api_->sublayer_delete_by_key(engine_, sublayer); rc != 0) {
      kLog.warn("FwpmSubLayerDeleteByKey0 rc={}", rc_text(rc));
    }
  }
  sublayers_.clear();
  close();
}

void WfpEngine::close() {
  if (!open_) return;
  open_ = false;
  if (auto rc = api_->engine_close(engine_); rc != 0) kLog.warn("FwpmEngineClose0 rc={}", rc_text(rc));
}

}  // namespace qor::agent::wfp
