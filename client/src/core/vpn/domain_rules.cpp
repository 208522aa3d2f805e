#include "core/vpn/domain_rules.h"

#include <regex>

#include "core/vpn/text_util.h"

namespace qor::vpn {
namespace {

bool isSeparator(char c) { return c == '\n' || c == '\r' || c == ',' || c == ';'; }

std::vector<std::string_view> splitPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isSeparator(text[i])) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

bool compilesAsEcmaScript(const std::string& pattern) {
  try {
    std::regex compiled(pattern, std::regex::ECMAScript);
    return true;
  } catch (const std::regex_error&) {
    return false;
  }
}

// The engine compiles domain_regex with an RE2-style matcher, which has no lookaround and
// no backreferences. A rule using them would pass here and then stop the engine at every
// connect, so it is refused like a pattern that does not compile.
bool needsBacktracking(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if ((next >= '1' && next <= '9') || next == 'k') return true;
      ++i;  // an escaped character is literal, whatever it is
    } else if (pattern.substr(i, 3) == "(?=" || pattern.substr(i, 3) == "(?!" ||
               pattern.substr(i, 4) == "(?<=" || pattern.substr(i, 4) == "(?<!") {
      return true;
    }
  }
  return false;
}

void dropThrough(std::string& text, std::string_view marker) {
  if (auto at = text.find(marker); at != std::string::npos) text.erase(0, at + marker.size());
}

void cutAt(std::string& text, char marker) {
  if (auto at = text.find(marker); at != std::string::npos) text.erase(at);
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool isPlausibleHost(const std::string& host) {
  return !host.empty() && host.find('.') != std::string::npos && !containsWhiteSpace(host) &&
         host.find_first_of("\\/") == std::string::npos && host.front() != '.' &&
         host.back() != '.' && host.find("..") == std::string::npos;
}

}  // namespace

int countDomainTokens(std::string_view text) {
  int count = 0;
  for (std::string_view piece : splitPieces(text)) {
    if (!trimmed(piece).empty()) ++count;
  }
  return count;
}

std::vector<UrlRule> parseDomainList(std::string_view text, SplitDirection direction) {
  std::vector<UrlRule> rules;
  for (std::string_view piece : splitPieces(text)) {
    if (auto rule = parseDomainRule(piece, direction)) rules.push_back(std::move(*rule));
  }
  return rules;
}

std::optional<UrlRule> parseDomainRule(std::string_view text, SplitDirection direction) {
  std::string input = trimmed(text);
  if (input.empty()) return std::nullopt;
  if (input.size() > 1 && input.front() == '/' && input.back() == '/') {
    std::string pattern = trimmed(std::string_view(input).substr(1, input.size() - 2));
    if (pattern.empty() || !compilesAsEcmaScript(pattern) || needsBacktracking(pattern)) {
      return std::nullopt;
    }
    return UrlRule{std::move(pattern), UrlKind::regex, direction, true};
  }
  UrlKind kind = UrlKind::suffix;
  if (input.front() == '=') {
    kind = UrlKind::exact;
    input.erase(0, 1);
  }
  std::optional<std::string> host = normalizeHost(input);
  if (!host) return std::nullopt;
  return UrlRule{std::move(*host), kind, direction, true};
}

std::optional<std::string> normalizeHost(std::string_view text) {
  std::string host = lowered(trimmed(text));
  if (host.empty()) return std::nullopt;
  dropThrough(host, "://");
  dropThrough(host, "@");
  for (char marker : {'/', '?', '#'}) cutAt(host, marker);
  cutAt(host, ':');
  while (true) {
    if (startsWith(host, "*.")) {
      host.erase(0, 2);
    } else if (startsWith(host, ".")) {
      host.erase(0, 1);
    } else {
      break;
    }
  }
  if (startsWith(host, "www.")) host.erase(0, 4);
  host = trimmed(host);
  if (!isPlausibleHost(host)) return std::nullopt;
  return host;
}

}  // namespace qor::vpn
