#include "core/updates/update_apply_state.h"

namespace qor::updates {
namespace {

struct ToJson {
  QJsonObject operator()(const UpdateApplyIdle&) const { return {{"state", "idle"}}; }
  QJsonObject operator()(const UpdateApplyStarting&) const { return {{"state", "starting"}}; }
  QJsonObject operator()(const UpdateApplyDownloading& s) const {
    return {{"state", "downloading"},
            {"downloaded_bytes", static_cast<qint64>(s.downloadedBytes)},
            {"total_bytes", static_cast<qint64>(s.totalBytes)}};
  }
  QJsonObject operator()(const UpdateApplyRestarting&) const { return {{"state", "restarting"}}; }
  QJsonObject operator()(const UpdateApplyFallback& s) const {
    return {{"state", "fallback"}, {"url", s.url}, {"message", s.message}};
  }
  QJsonObject operator()(const UpdateApplyError& s) const {
    return {{"state", "error"}, {"message", s.message}, {"url", s.url ? QJsonValue(*s.url) : QJsonValue()}};
  }
};

}  // namespace

QJsonObject updateApplyStateJson(const UpdateApplyState& state) { return std::visit(ToJson{}, state); }

}  // namespace qor::updates
