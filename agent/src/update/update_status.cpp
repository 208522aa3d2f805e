/*
 * Maps each update phase to its JSON answer through a visitor, and sorts the phases into busy and
 * resting for the admission check.
 */
#include "update/update_status.h"

namespace qor::agent::update {

namespace {

// One overload per variant alternative: std::visit does not compile if a phase lacks one, and
// OrderedJson keeps "phase" as the first key.
struct ToJson {
  json::OrderedJson operator()(const phase::Idle&) const { return {{"phase", "idle"}}; }
  json::OrderedJson operator()(const phase::Downloading& d) const {
    return {{"phase", "downloading"}, {"downloaded_bytes", d.downloaded_bytes}, {"total_bytes", d.total_bytes}};
  }
  json::OrderedJson operator()(const phase::Verifying&) const { return {{"phase", "verifying"}}; }
  json::OrderedJson operator()(const phase::Extracting&) const { return {{"phase", "extracting"}}; }
  json::OrderedJson operator()(const phase::Applying& a) const {
    return {{"phase", "applying"}, {"version", a.version}};
  }
  json::OrderedJson operator()(const phase::Failed& f) const { return {{"phase", "failed"}, {"error", f.error}}; }
};

}  // namespace

bool is_busy(const UpdateStatus& status) {
  // Idle and Failed are the only resting phases; Downloading, Verifying, Extracting and Applying
  // all count as busy, so a job that handed off stays busy in Applying.
  return !std::holds_alternative<phase::Idle>(status) && !std::holds_alternative<phase::Failed>(status);
}

json::OrderedJson to_json(const UpdateStatus& status) { return std::visit(ToJson{}, status); }

}  // namespace qor::agent::update
