// Environment knobs that make the stand-in misbehave on purpose, for tests:
//   QOR_ENGINE_STUB_EXIT_CODE=N      exit with code N ...
//   QOR_ENGINE_STUB_EXIT_AFTER_MS=T  ... T milliseconds after start (default: at once)
//   QOR_ENGINE_STUB_IGNORE_SIGTERM=1 keep running through a termination request
//   QOR_ENGINE_STUB_LINES=N          print N extra numbered lines at start, alternating
//                                    between standard output and standard error
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qor::engine_stub {

struct Knobs {
  std::optional<int> exit_code;
  std::chrono::milliseconds exit_after{0};
  bool ignore_sigterm = false;
  int extra_lines = 0;
};

// Reads the knobs through `getenv`; malformed numbers are ignored.
Knobs read_knobs(const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace qor::engine_stub
