#pragma once
// Structured logging for the robot programs, over spdlog.
//
// A line names its module target ("zorl_control::bus"), a short message and
// named fields rendered as key=value. The level filter comes from SPDLOG_LEVEL
// (spdlog's own syntax: "debug", or "info,zorl_control::bus=trace"), default
// info. Colours are off when NO_COLOR is set and not empty.
//
// Thread-safe: any thread may log. A line is written on the calling thread,
// except on a thread that asked for the queue (log_queue.hpp): there it goes
// into a bounded queue that one writer thread puts out, and when the writer
// lags (a stalled journal) the oldest queued lines make room and are counted
// in `dropped_lines`. Fields are formatted only when the line passes the
// filter or a capture wants it. The first line of a target makes its logger;
// later lines find it without a lock or an allocation. Lines still queued
// when the program exits are written out first, for at most a second.
// Capture is for tests.
#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorl::log {

enum class Level { trace, debug, info, warn, error };

// The daemon's own lines, from its libraries too.
inline constexpr std::string_view daemon_target = "gaitd";

// One named field of a line being logged. It refers to its value until the
// line is written, so fields are made in the logging call itself.
class Field {
 public:
  template <class T>
  Field(std::string_view k, const T& v) : key(k), value_(&v), append_(&append_value<T>) {}

  std::string_view key;
  // The value as the line shows it, before any quoting.
  void append_value_to(fmt::memory_buffer& out) const { append_(value_, out); }

 private:
  template <class T>
  static void append_value(const void* value, fmt::memory_buffer& out) {
    fmt::format_to(std::back_inserter(out), "{}", *static_cast<const T*>(value));
  }

  const void* value_;
  void (*append_)(const void*, fmt::memory_buffer&);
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

// Lines that passed the filter but were dropped, oldest first, because the
// writer lagged and the queue was full. Never goes down.
std::uint64_t dropped_lines();

// A field as a captured line keeps it: its value as text.
struct FieldText {
  std::string key;
  std::string value;
};

// Renders fields the way a log line shows them: " key=value key=value", each
// value in its display form without quotes; a line feed or carriage return in
// a value is written as \n or \r, so one event is always one line.
std::string render_fields(Fields fields);
std::string render_fields(std::span<const FieldText> fields);

// One captured line, as structured data.
struct Record {
  Level level;
  std::string target;
  std::string message;
  std::vector<FieldText> fields;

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
