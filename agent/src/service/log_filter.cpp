#include "service/log_filter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qor::agent::log {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct ParsedLevel {
  bool valid = false;
  std::optional<Level> level;  // nullopt for "off"
};

ParsedLevel parse_level(std::string_view text) {
  const std::string l = lower(trim(text));
  if (l == "trace") return {true, Level::Trace};
  if (l == "debug") return {true, Level::Debug};
  if (l == "info") return {true, Level::Info};
  if (l == "warn") return {true, Level::Warn};
  if (l == "error") return {true, Level::Error};
  if (l == "off") return {true, std::nullopt};
  return {};
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

bool covers(std::string_view directive, std::string_view target) {
  if (target.substr(0, directive.size()) != directive) return false;
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view part = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    Directive d;
    if (eq != std::string_view::npos) d.target = std::string(trim(part.substr(0, eq)));
    const auto level = parse_level(eq == std::string_view::npos ? part : part.substr(eq + 1));
    if (!level.valid || (eq != std::string_view::npos && !valid_target(d.target))) return std::nullopt;
    d.level = level.level;
    filter.directives_.push_back(std::move(d));
  }
  if (filter.directives_.empty()) return std::nullopt;
  return filter;
}

Filter Filter::default_filter() { return *parse(kDefaultFilter); }

Filter Filter::from_environment() {
  const char* value = std::getenv(kFilterEnvVar);
  if (value == nullptr) return default_filter();
  auto parsed = parse(value);
  return parsed ? std::move(*parsed) : default_filter();
}

std::optional<Level> Filter::threshold(std::string_view target) const {
  const Directive* best = nullptr;
  const Directive* bare = nullptr;
  for (const Directive& d : directives_) {
    if (d.target.empty()) {
      bare = &d;
    } else if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  if (best != nullptr) return best->level;
  if (bare != nullptr) return bare->level;
  return std::nullopt;
}

bool Filter::allows(Level level, std::string_view target) const {
  const auto t = threshold(target);
  return t.has_value() && level >= *t;
}

}  // namespace qor::agent::log
