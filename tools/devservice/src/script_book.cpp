/*
 * Keeps a queue of scripted answers per path; add appends to the queue, and take hands out the
 * first entry whose method matches and counts down its uses.
 */
#include "script_book.h"

namespace qor::devservice {

void ScriptBook::add(const std::string& path, ScriptedAnswer answer) {
  // A times of zero or less still serves one request.
  if (answer.times < 1) answer.times = 1;
  answers_[path].push_back(std::move(answer));
}

std::optional<ScriptedAnswer> ScriptBook::take(const std::string& method, const std::string& path) {
  auto it = answers_.find(path);
  if (it == answers_.end()) return std::nullopt;
  auto& queue = it->second;
  for (auto entry = queue.begin(); entry != queue.end(); ++entry) {
    if (!entry->method.empty() && entry->method != method) continue;
    ScriptedAnswer answer = *entry;
    // The copy is made before the count drops; a used-up entry is erased, and an empty queue
    // removes its path so later lookups miss at once.
    if (--entry->times == 0) queue.erase(entry);
    if (queue.empty()) answers_.erase(it);
    return answer;
  }
  return std::nullopt;
}

}  // namespace qor::devservice
