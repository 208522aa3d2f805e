// Sets (or clears) environment variables for the life of a test and restores what was
// there before, so one case's setting never leaks into the next. Child processes started
// meanwhile inherit them. POSIX only: the tests run on Linux.
//
//   ScopedEnv home("HOME", dir);              // one variable, set
//   ScopedEnv none("LOCALAPPDATA", std::nullopt);  // one variable, cleared
//   ScopedEnv env;                            // several, added as the test goes
//   env.set("A", "1");
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor::test_support {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char* name, const std::optional<std::string>& value) { set(name, value); }
  ~ScopedEnv() {
    // Newest first, so a variable set twice ends with the value it had at the start.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->name, it->previous);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const char* name, const std::optional<std::string>& value) {
    std::optional<std::string> previous;
    if (const char* old = std::getenv(name)) previous = old;
    saved_.push_back({name, std::move(previous)});
    apply(name, value);
  }

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> previous;
  };

  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::vector<Saved> saved_;
};

}  // namespace qor::test_support
