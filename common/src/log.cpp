#include "zorl/log.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace zorl::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

bool colours_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

// One sink for every target; each target is its own spdlog logger so that
// SPDLOG_LEVEL can name it ("info,zorl_control::bus=debug").
class Registry {
 public:
  Registry() {
    if (colours_wanted()) {
      sink_ = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    } else {
      sink_ = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    }
    // Registering a logger hands it the registry's formatter, so the pattern is set there.
    spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v", spdlog::pattern_time_type::utc));
    spdlog::set_level(spdlog::level::info);
    spdlog::cfg::load_env_levels();
  }

  std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    std::lock_guard lock(mutex_);
    std::string name(target);
    if (auto existing = spdlog::get(name)) return existing;
    auto created = std::make_shared<spdlog::logger>(name, sink_);
    // Registering applies the level SPDLOG_LEVEL gave this name, or the global one.
    spdlog::initialize_logger(created);
    return created;
  }

 private:
  std::mutex mutex_;
  spdlog::sink_ptr sink_;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

struct Capture::State {
  Level min_level;
  mutable std::mutex mutex;
  std::vector<Record> records;
};

namespace {

std::mutex captures_mutex;
std::vector<std::shared_ptr<Capture::State>>& captures() {
  static std::vector<std::shared_ptr<Capture::State>> list;
  return list;
}

void deliver_to_captures(Level level, std::string_view target, std::string_view message, Fields fields) {
  std::lock_guard lock(captures_mutex);
  if (captures().empty()) return;
  Record record{level, std::string(target), std::string(message), std::vector<Field>(fields)};
  for (auto& state : captures()) {
    if (level < state->min_level) continue;
    std::lock_guard state_lock(state->mutex);
    state->records.push_back(record);
  }
}

}  // namespace

std::string render_fields(const std::vector<Field>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += ' ';
    out += f.key;
    out += '=';
    // Display form, unquoted; only line breaks are escaped, so that a value
    // from outside cannot forge a log line of its own.
    for (char c : f.value) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else {
        out += c;
      }
    }
  }
  return out;
}

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  deliver_to_captures(level, target, message, fields);
  auto logger = registry().logger(target);
  auto spd_level = to_spdlog(level);
  if (!logger->should_log(spd_level)) return;
  if (fields.size() == 0) {
    logger->log(spd_level, "{}", message);
  } else {
    logger->log(spd_level, "{}{}", message, render_fields(std::vector<Field>(fields)));
  }
}

std::optional<std::string> Record::field(std::string_view key) const {
  auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
  if (it == fields.end()) return std::nullopt;
  return it->value;
}

Capture::Capture(Level min_level) : state_(std::make_shared<State>()) {
  state_->min_level = min_level;
  std::lock_guard lock(captures_mutex);
  captures().push_back(state_);
}

Capture::~Capture() {
  std::lock_guard lock(captures_mutex);
  std::erase(captures(), state_);
}

std::vector<Record> Capture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<Record> Capture::with_message(std::string_view message) const {
  std::vector<Record> out;
  std::lock_guard lock(state_->mutex);
  for (const auto& r : state_->records) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

void Capture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace zorl::log
