/*
 * Writes a FetchRequest as a flat list of flag and value pairs and reads such a list back into a
 * FetchRequest, so the agent's side and the helper's side round-trip the same request. Every flag
 * takes exactly one value. Repeated --resolve flags add up, while any other repeated flag keeps
 * its last value. A field whose flag is absent keeps FetchRequest's default, except --url, which
 * must be present.
 */
#include "fetch/fetch_arguments.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace qor::agent::fetch {

namespace {

// The whole text must be decimal digits that fit a uint64. from_chars refuses a sign and overflow,
// and the end check refuses trailing text, so "30s" gives nullopt rather than 30.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> fetch_arguments(const FetchRequest& request) {
  const DownloadOptions& o = request.options;
  std::vector<std::string> args{"--url",
                                request.url,
                                "--cap",
                                std::to_string(o.size_cap),
                                "--connect-timeout",
                                std::to_string(o.connect_timeout.count()),
                                "--stall-timeout",
                                std::to_string(o.stall_timeout.count()),
                                "--total-timeout",
                                std::to_string(o.total_timeout.count())};
  // Optional flags are written only when set, so the parser never sees a flag without a value.
  if (o.ca_file) args.insert(args.end(), {"--ca-file", o.ca_file->string()});
  for (const auto& entry : o.resolve) args.insert(args.end(), {"--resolve", entry});
  return args;
}

Result<FetchRequest> parse_fetch_arguments(const std::vector<std::string>& args) {
  FetchRequest request;
  bool have_url = false;
  // Steps two at a time: args[i] is a flag and args[i+1] its value. An odd count leaves the last
  // flag without a value, which the next line reports.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) return Error("missing value").context(name);
    const std::string& value = args[i + 1];
    auto seconds = [&](std::chrono::seconds& into) -> Status {
      const auto n = number(value);
      if (!n) return Error("not a number: " + value).context(name);
      into = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*n));
      return {};
    };
    // st stays a success for the branches that never assign it, so the check after the chain can
    // only fail for the timeout flags.
    Status st;
    if (name == "--url") {
      request.url = value;
      have_url = true;
    } else if (name == "--cap") {
      const auto n = number(value);
      if (!n) return Error("not a number: " + value).context(name);
      request.options.size_cap = *n;
    } else if (name == "--connect-timeout") {
      st = seconds(request.options.connect_timeout);
    } else if (name == "--stall-timeout") {
      st = seconds(request.options.stall_timeout);
    } else if (name == "--total-timeout") {
      st = seconds(request.options.total_timeout);
    } else if (name == "--ca-file") {
      request.options.ca_file = value;
    } else if (name == "--resolve") {
      request.options.resolve.push_back(value);
    } else {
      return Error("unknown argument " + name);
    }
    if (!st) return st.error();
  }
  // No URL means there is nothing to fetch, whatever other flags were given.
  if (!have_url) return Error("missing --url");
  return request;
}

}  // namespace qor::agent::fetch
