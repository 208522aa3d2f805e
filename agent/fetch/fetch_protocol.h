// What the download helper tells the agent, one line per report on its standard error:
//   progress {downloaded} {total}   after every chunk of the body (total 0: unknown)
//   done {bytes}                    the whole body is in the package file
//   error {text}                    the download failed; the text is the job's error
// Numbers are unsigned decimals. Pure text: the agent reads it from a process that it
// does not trust, so anything else is refused rather than guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"

namespace qor::agent::fetch {

// The longest report line the agent reads; a longer one ends the download.
inline constexpr std::size_t kMaxReportLine = 4096;

struct Progress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  friend bool operator==(const Progress&, const Progress&) = default;
};
struct Done {
  std::uint64_t bytes = 0;
  friend bool operator==(const Done&, const Done&) = default;
};
struct Failed {
  std::string text;
  friend bool operator==(const Failed&, const Failed&) = default;
};
using Report = std::variant<Progress, Done, Failed>;

// One line with its 0x0A. Control characters in an error text become spaces, and a text
// is cut to fit the line limit, so a report is always one line the agent accepts.
std::string format_report(const Report& report);

// One line without its 0x0A (a trailing 0x0D is dropped: Windows' text-mode stderr).
Result<Report> parse_report(std::string_view line);

}  // namespace qor::agent::fetch
