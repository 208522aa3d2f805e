// Line formats. A line's payload (what reaches spdlog) is the compact JSON of its
// `fields` object, so structured fields survive the trip through the background queue.
#pragma once

#include <spdlog/formatter.h>

#include <memory>
#include <string>
#include <string_view>

#include "service/log.h"

namespace qor::agent::log {

spdlog::level::level_enum to_spdlog(Level level);

Level from_spdlog(spdlog::level::level_enum level);

// {"timestamp":"…Z","level":"INFO","fields":{"message":"…"},"target":"qor_agent::ipc"}
class JsonLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

// "2026-03-01T12:00:00.000001Z  INFO qor_agent::ipc: message key=value". Messages carry
// text from outside (request keys, engine output), so every control character is shown
// escaped and one log call stays one console line.
class ConsoleFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

}  // namespace qor::agent::log
