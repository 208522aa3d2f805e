#include "service/log_format.h"

#include <time_format.h>

#include <json_util.h>

#include "utf8.h"

namespace qor::agent::log {

namespace {

void append(spdlog::memory_buf_t& dest, std::string_view text) {
  dest.append(text.data(), text.data() + text.size());
}

std::string_view payload_of(const spdlog::details::log_msg& msg) {
  return {msg.payload.data(), msg.payload.size()};
}

}  // namespace


spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::err;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    default: return Level::Error;
  }
}

void JsonLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  append(dest, "{\"timestamp\":\"");
  append(dest, rfc3339_micros_utc(msg.time));
  append(dest, "\",\"level\":\"");
  append(dest, level_name(from_spdlog(msg.level)));
  append(dest, "\",\"fields\":");
  append(dest, payload_of(msg));
  append(dest, ",\"target\":");
  append(dest, json::dump_compact(json::Json(std::string(msg.logger_name.data(),
                                                         msg.logger_name.size()))));
  append(dest, "}\n");
}

std::unique_ptr<spdlog::formatter> JsonLineFormatter::clone() const {
  return std::make_unique<JsonLineFormatter>();
}

void ConsoleFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  append(dest, rfc3339_micros_utc(msg.time));
  const std::string_view level = level_name(from_spdlog(msg.level));
  append(dest, std::string(6 - level.size(), ' '));
  append(dest, level);
  append(dest, " ");
  append(dest, {msg.logger_name.data(), msg.logger_name.size()});
  append(dest, ": ");
  auto fields = json::parse_ordered(payload_of(msg));
  if (!fields.ok() || !fields->is_object()) {
    append(dest, qor::escape_controls(payload_of(msg)));
  } else {
    for (const auto& [key, value] : fields->items()) {
      if (key == "message" && value.is_string()) {
        append(dest, qor::escape_controls(value.get_ref<const std::string&>()));
      } else {
        append(dest, " ");
        append(dest, qor::escape_controls(key));
        append(dest, "=");
        append(dest, qor::escape_controls(json::dump_compact(value)));
      }
    }
  }
  append(dest, "\n");
}

std::unique_ptr<spdlog::formatter> ConsoleFormatter::clone() const {
  return std::make_unique<ConsoleFormatter>();
}

}  // namespace qor::agent::log
