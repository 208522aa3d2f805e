/*
 * Turns a Report into one newline-terminated text line and parses such a line back. Anything that
 * does not match one of the three forms exactly is refused. format_report serves the helper and
 * parse_report serves the agent. A Failed text is cleaned and cut so that the whole line, newline
 * included, never exceeds kMaxReportLine.
 */
#include "fetch/fetch_protocol.h"

#include <charconv>
#include <optional>

namespace qor::agent::fetch {

namespace {

constexpr std::string_view kProgress = "progress ";
constexpr std::string_view kDone = "done ";
constexpr std::string_view kError = "error ";

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // Twenty digits is the length of the largest uint64, so longer text is refused before parsing.
  // from_chars still catches twenty-digit values that overflow.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Builds the error for any line that fails to parse.
Error refused(std::string_view line) {
  // The line came from another process: only its length is worth repeating.
  return Error("unreadable report line (" + std::to_string(line.size()) + " bytes)");
}

}  // namespace

std::string format_report(const Report& report) {
  if (const auto* p = std::get_if<Progress>(&report)) {
    return std::string(kProgress) + std::to_string(p->downloaded) + " " + std::to_string(p->total) + "\n";
  }
  if (const auto* d = std::get_if<Done>(&report)) return std::string(kDone) + std::to_string(d->bytes) + "\n";
  std::string text = std::get<Failed>(report).text;
  for (char& c : text) {
    // Newline, carriage return and the other control bytes become spaces, so an error text can
    // never split into extra report lines. Bytes from 0x80 up are kept as they are.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  // Leaves room for "error " and the newline: 4096 - 6 - 1 = 4089 characters of text, which makes
  // the longest line exactly kMaxReportLine.
  const std::size_t room = kMaxReportLine - kError.size() - 1;
  if (text.size() > room) text.resize(room);
  return std::string(kError) + text + "\n";
}

Result<Report> parse_report(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.starts_with(kProgress)) {
    const std::string_view rest = line.substr(kProgress.size());
    const auto space = rest.find(' ');
    // Progress needs two numbers separated by a single space. A second space lands in the total's
    // text and fails parse_number.
    if (space == std::string_view::npos) return refused(line);
    const auto downloaded = parse_number(rest.substr(0, space));
    const auto total = parse_number(rest.substr(space + 1));
    if (!downloaded || !total) return refused(line);
    return Report(Progress{*downloaded, *total});
  }
  if (line.starts_with(kDone)) {
    const auto bytes = parse_number(line.substr(kDone.size()));
    if (!bytes) return refused(line);
    return Report(Done{*bytes});
  }
  // "error " followed by no text is refused, so a Failed report always carries text.
  if (line.starts_with(kError) && line.size() > kError.size()) {
    return Report(Failed{std::string(line.substr(kError.size()))});
  }
  return refused(line);
}

}  // namespace qor::agent::fetch
