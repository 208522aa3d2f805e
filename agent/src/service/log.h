// The agent's logging API. Every line has a level, a target naming the module that wrote
// it ("qor_agent::ipc", "qor_agent::sandbox::lifecycle", ...), a message and optional
// structured fields. Where lines go (daily JSON file, console) is decided once at start-up
// by logging_setup.h; modules only ever include this header.
//
//   constexpr qor::agent::log::Logger kLog{"qor_agent::ipc"};
//   kLog.info("ipc: listening on {}", pipe_name);
//   kLog.with_fields(Level::Warn, "engine exited", {{"code", 3}});
#pragma once

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace qor::agent::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// Extra members of a line's `fields` object, written after `message` in this order.
using Fields = nlohmann::ordered_json;

// True when the installed filter lets a line of this level and target through; lets a
// caller skip building an expensive message.
bool enabled(Level level, std::string_view target);

// Writes one line. Never blocks on file I/O and never throws.
void write(Level level, std::string_view target, std::string_view message,
           const Fields& fields = Fields());

class Logger {
 public:
  explicit constexpr Logger(std::string_view target) : target_(target) {}

  [[nodiscard]] constexpr std::string_view target() const { return target_; }

  template <class... Args>
  void trace(fmt::format_string<Args...> f, Args&&... args) const {
    emit(Level::Trace, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void debug(fmt::format_string<Args...> f, Args&&... args) const {
    emit(Level::Debug, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void info(fmt::format_string<Args...> f, Args&&... args) const {
    emit(Level::Info, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void warn(fmt::format_string<Args...> f, Args&&... args) const {
    emit(Level::Warn, f, std::forward<Args>(args)...);
  }
  template <class... Args>
  void error(fmt::format_string<Args...> f, Args&&... args) const {
    emit(Level::Error, f, std::forward<Args>(args)...);
  }

  void with_fields(Level level, std::string_view message, const Fields& fields) const {
    write(level, target_, message, fields);
  }

 private:
  template <class... Args>
  void emit(Level level, fmt::format_string<Args...> f, Args&&... args) const {
    if (!enabled(level, target_)) return;
    write(level, target_, fmt::format(f, std::forward<Args>(args)...));
  }

  std::string_view target_;
};

}  // namespace qor::agent::log
