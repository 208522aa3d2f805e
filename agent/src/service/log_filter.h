// Which lines pass: a list of directives "level" or "target=level", comma-separated.
// A target directive covers the target itself and every module below it
// ("qor_agent=debug" covers "qor_agent::ipc"); the longest matching target wins, then the
// bare level; with neither, the line is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/log.h"

namespace qor::agent::log {

inline constexpr std::string_view kDefaultFilter = "info,qor_agent=debug";
// The environment variable that replaces the default filter.
inline constexpr const char* kFilterEnvVar = "QOR_AGENT_LOG";

class Filter {
 public:
  // nullopt when the text is not a valid filter.
  static std::optional<Filter> parse(std::string_view text);
  // The variable's value when set and valid, otherwise the default.
  static Filter from_environment();
  static Filter default_filter();

  // The lowest level that passes for this target; nullopt when nothing does.
  [[nodiscard]] std::optional<Level> threshold(std::string_view target) const;
  [[nodiscard]] bool allows(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;            // empty for a bare level
    std::optional<Level> level;    // nullopt for "off"
  };
  std::vector<Directive> directives_;
};

}  // namespace qor::agent::log
