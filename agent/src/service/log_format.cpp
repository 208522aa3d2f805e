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

// Characters a terminal or a line-based reader may act on: C0 and C1 controls, DEL, and
// the Unicode line and paragraph separators.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(text, i, c);
    if (len == 0) {
      // Not UTF-8: shown as the byte it is, never passed to the terminal raw.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (!is_control(c)) {
      out.append(text.substr(i, len));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
    i += len;
  }
  return out;
}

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
    append(dest, escape_controls(payload_of(msg)));
  } else {
    for (const auto& [key, value] : fields->items()) {
      if (key == "message" && value.is_string()) {
        append(dest, escape_controls(value.get_ref<const std::string&>()));
      } else {
        append(dest, " ");
        append(dest, escape_controls(key));
        append(dest, "=");
        append(dest, escape_controls(json::dump_compact(value)));
      }
    }
  }
  append(dest, "\n");
}

std::unique_ptr<spdlog::formatter> ConsoleFormatter::clone() const {
  return std::make_unique<ConsoleFormatter>();
}

}  // namespace qor::agent::log
