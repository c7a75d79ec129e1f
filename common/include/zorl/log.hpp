#pragma once
// Structured logging for the robot programs, over spdlog.
//
// A line names its module target ("zorl_control::bus"), a short message and
// named fields rendered as key=value. The level filter comes from SPDLOG_LEVEL
// (spdlog's own syntax: "debug", or "info,zorl_control::bus=trace"), default
// info. Colours are off when NO_COLOR is set and not empty.
//
// Thread-safe: any thread may log. Capture is for tests.
#include <fmt/format.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorl::log {

enum class Level { trace, debug, info, warn, error };

struct Field {
  std::string key;
  std::string value;

  template <class T>
  Field(std::string_view k, const T& v) : key(k), value(fmt::format("{}", v)) {}
};

using Fields = std::initializer_list<Field>;

void write(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::error, target, message, fields);
}

// Renders fields the way a log line shows them: " key=value key=value", each
// value in its display form without quotes; a line feed or carriage return in
// a value is written as \n or \r, so one event is always one line.
std::string render_fields(const std::vector<Field>& fields);

// One captured line, as structured data.
struct Record {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;

  // The value of a named field, if the line has it.
  std::optional<std::string> field(std::string_view key) const;
};

// While alive, every line at or above `min_level` is also kept here, whatever
// the environment filter says. Captures nest; each sees every line.
class Capture {
 public:
  explicit Capture(Level min_level = Level::trace);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  // Lines whose message equals `message` exactly.
  std::vector<Record> with_message(std::string_view message) const;
  void clear();

  struct State;  // shared with the logging back end

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zorl::log
