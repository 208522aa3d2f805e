// The process-wide log hub: the filter, the sinks and one spdlog logger per target (the
// target travels as the logger's name, so formatters can print it).
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "json_util.h"
#include "service/daily_file_sink.h"
#include "service/log_format.h"
#include "service/logging_setup.h"

namespace qor::agent::log {

namespace {

constexpr std::size_t kQueueLines = 8192;

struct Hub {
  std::shared_mutex mu;
  std::optional<Filter> filter;  // nullopt: not installed, drop everything
  std::vector<spdlog::sink_ptr> sinks;
  std::shared_ptr<spdlog::details::thread_pool> pool;  // null: write synchronously
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Clock clock = [] { return std::chrono::system_clock::now(); };
};

Hub& hub() {
  static Hub instance;
  return instance;
}

std::shared_ptr<spdlog::logger> make_logger(Hub& h, std::string_view target) {
  std::shared_ptr<spdlog::logger> logger;
  if (h.pool) {
    logger = std::make_shared<spdlog::async_logger>(std::string(target), h.sinks.begin(),
                                                    h.sinks.end(), h.pool,
                                                    spdlog::async_overflow_policy::overrun_oldest);
  } else {
    logger = std::make_shared<spdlog::logger>(std::string(target), h.sinks.begin(), h.sinks.end());
  }
  logger->set_level(spdlog::level::trace);  // the hub's filter has already decided
  return logger;
}

void install(std::vector<spdlog::sink_ptr> sinks, std::shared_ptr<spdlog::details::thread_pool> pool,
             Filter filter) {
  shutdown();
  Hub& h = hub();
  std::unique_lock lock(h.mu);
  h.sinks = std::move(sinks);
  h.pool = std::move(pool);
  h.filter = std::move(filter);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "ERROR";
}

bool enabled(Level level, std::string_view target) {
  Hub& h = hub();
  std::shared_lock lock(h.mu);
  return h.filter && h.filter->allows(level, target);
}

void write(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  Hub& h = hub();
  std::shared_lock lock(h.mu);
  if (!h.filter || !h.filter->allows(level, target)) return;
  auto it = h.loggers.find(target);
  std::shared_ptr<spdlog::logger> logger;
  if (it != h.loggers.end()) {
    logger = it->second;
  } else {
    lock.unlock();
    std::unique_lock wlock(h.mu);
    auto [pos, inserted] = h.loggers.try_emplace(std::string(target), nullptr);
    if (inserted) pos->second = make_logger(h, target);
    logger = pos->second;
    wlock.unlock();
    lock.lock();
    if (!h.filter) return;  // shut down meanwhile
  }
  Fields all = Fields::object();
  all["message"] = std::string(message);
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) all[key] = value;
  }
  const std::string payload = json::dump_compact(all);
  try {
    logger->log(h.clock(), spdlog::source_loc{}, to_spdlog(level), payload);
  } catch (...) {
    // Logging never takes the caller down.
  }
}

void init_file_logging(const std::filesystem::path& dir, Filter filter) {
  auto sink = std::make_shared<DailyFileSink>(dir, "agent.log");
  sink->set_formatter(std::make_unique<JsonLineFormatter>());
  auto pool = std::make_shared<spdlog::details::thread_pool>(kQueueLines, 1);
  install({sink}, std::move(pool), std::move(filter));
}

void init_console_logging(Filter filter) {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_formatter(std::make_unique<ConsoleFormatter>());
  install({sink}, nullptr, std::move(filter));
}

void set_clock(Clock clock) {
  Hub& h = hub();
  std::unique_lock lock(h.mu);
  h.clock = std::move(clock);
}

void shutdown() {
  Hub& h = hub();
  std::shared_ptr<spdlog::details::thread_pool> pool;
  {
    std::unique_lock lock(h.mu);
    h.filter.reset();
    h.loggers.clear();
    h.sinks.clear();
    pool = std::move(h.pool);
  }
  // The pool's destructor drains the queue and joins the writer thread; loggers that
  // still hold the sink are gone, so the last lines reach the file first.
  pool.reset();
}

}  // namespace qor::agent::log
