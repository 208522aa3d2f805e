// Scripted answers: a test tells the service what the next requests to a path get
// (status, body, headers, a delay, or a dropped connection) instead of the normal
// behaviour. Answers for a path are used in the order they were added.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "http_message.h"

namespace qor::devservice {

struct ScriptedAnswer {
  std::string method;  // empty: any method
  int status = 200;
  Headers headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  bool dropConnection = false;  // close the socket without answering
  bool passthrough = false;     // only delay, then answer as the service normally would
  int times = 1;                // how many requests this answer serves
};

class ScriptBook {
 public:
  void add(const std::string& path, ScriptedAnswer answer);
  // The next answer for this request, used up by one.
  std::optional<ScriptedAnswer> take(const std::string& method, const std::string& path);
  void clear() { answers_.clear(); }

 private:
  std::map<std::string, std::deque<ScriptedAnswer>> answers_;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string target;
  std::string authorization;  // the header as sent; kept for tests, never printed
  std::string fingerprint;    // "X-Device-Fingerprint"
  std::string body;
};

}  // namespace qor::devservice
