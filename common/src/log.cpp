#include "zorl/log.hpp"
#include "zorl/log_queue.hpp"

#include <signal.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/cfg/env.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace zorl::log {
namespace {

// Lines the writer may fall behind by before the oldest go.
constexpr std::size_t QUEUE_LINES = 1024;
// More targets than the robot programs have; any beyond are found under a lock.
constexpr std::size_t TARGET_SLOTS = 128;
constexpr auto EXIT_DRAIN = std::chrono::seconds(1);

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

std::size_t target_hash(std::string_view target) {
  std::size_t h = 14695981039346656037ull;
  for (unsigned char c : target) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct Target {
  std::string name;
  std::shared_ptr<spdlog::logger> logger;  // writes on the calling thread
  std::shared_ptr<spdlog::logger> queued;  // hands the line to the writer
};

// Set on the threads whose lines go through the queue.
thread_local bool queue_lines = false;

// One sink and one writer thread for every target; each target is its own
// spdlog logger so that SPDLOG_LEVEL can name it ("info,zorl_control::bus=debug").
// Never destroyed: any thread may still log while the program exits.
class Registry {
 public:
  Registry() {
    if (colours_wanted()) {
      sink_ = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    } else {
      sink_ = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    }
    // The writer takes no signal meant for the program's own threads.
    writer_ = std::make_shared<spdlog::details::thread_pool>(QUEUE_LINES, 1, [] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
    });
    // Registering a logger hands it the registry's formatter, so the pattern is set there.
    spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v", spdlog::pattern_time_type::utc));
    spdlog::set_level(spdlog::level::info);
    spdlog::cfg::load_env_levels();
    std::atexit([] { registry().drain(); });
  }

  static Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
  }

  const Target& target(std::string_view name) {
    const std::size_t start = target_hash(name) % TARGET_SLOTS;
    for (std::size_t probe = 0; probe < TARGET_SLOTS; ++probe) {
      const Target* found = slots_[(start + probe) % TARGET_SLOTS].load(std::memory_order_acquire);
      if (found == nullptr) break;
      if (found->name == name) return *found;
    }
    return make(name);
  }

  std::uint64_t dropped() { return writer_->overrun_counter(); }

 private:
  const Target& make(std::string_view target) {
    std::lock_guard lock(mutex_);
    for (const Target& known : targets_) {
      if (known.name == target) return known;
    }
    std::string name(target);
    auto created = std::make_shared<spdlog::logger>(name, sink_);
    // Registering applies the level SPDLOG_LEVEL gave this name, or the global one.
    spdlog::initialize_logger(created);
    auto queued = std::make_shared<spdlog::async_logger>(
        name, sink_, writer_, spdlog::async_overflow_policy::overrun_oldest);
    queued->set_level(created->level());
    const Target& added =
        targets_.emplace_back(Target{std::move(name), std::move(created), std::move(queued)});
    const std::size_t start = target_hash(target) % TARGET_SLOTS;
    for (std::size_t probe = 0; probe < TARGET_SLOTS; ++probe) {
      auto& slot = slots_[(start + probe) % TARGET_SLOTS];
      if (slot.load(std::memory_order_relaxed) == nullptr) {
        slot.store(&added, std::memory_order_release);
        break;
      }
    }
    return added;
  }

  // Lets the writer catch up before the program ends, then waits for the
  // line it is writing.
  void drain() {
    const auto until = std::chrono::steady_clock::now() + EXIT_DRAIN;
    while (writer_->queue_size() > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sink_->flush();
  }

  std::mutex mutex_;
  spdlog::sink_ptr sink_;
  std::shared_ptr<spdlog::details::thread_pool> writer_;
  std::deque<Target> targets_;  // stable addresses for the slots
  std::array<std::atomic<const Target*>, TARGET_SLOTS> slots_{};
};

// Display form, unquoted; only line breaks are escaped, so that a value from
// outside cannot forge a log line of its own.
void append_field(fmt::memory_buffer& out, std::string_view key, std::string_view value) {
  out.push_back(' ');
  out.append(key);
  out.push_back('=');
  for (char c : value) {
    if (c == '\n') {
      out.append(std::string_view("\\n"));
    } else if (c == '\r') {
      out.append(std::string_view("\\r"));
    } else {
      out.push_back(c);
    }
  }
}

void append_fields(fmt::memory_buffer& out, Fields fields) {
  fmt::memory_buffer value;
  for (const Field& f : fields) {
    value.clear();
    f.append_value_to(value);
    append_field(out, f.key, std::string_view(value.data(), value.size()));
  }
}

std::string text_of(const Field& f) {
  fmt::memory_buffer value;
  f.append_value_to(value);
  return fmt::to_string(value);
}

}  // namespace

struct Capture::State {
  Level min_level;
  mutable std::mutex mutex;
  std::vector<Record> records;
};

namespace {

std::mutex captures_mutex;
// Read without the lock, so a program with no capture never takes it.
std::atomic<std::size_t> capture_count{0};
std::vector<std::shared_ptr<Capture::State>>& captures() {
  static std::vector<std::shared_ptr<Capture::State>> list;
  return list;
}

void deliver_to_captures(Level level, std::string_view target, std::string_view message,
                         Fields fields) {
  if (capture_count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(captures_mutex);
  if (captures().empty()) return;
  Record record{level, std::string(target), std::string(message), {}};
  for (const Field& f : fields) record.fields.push_back({std::string(f.key), text_of(f)});
  for (auto& state : captures()) {
    if (level < state->min_level) continue;
    std::lock_guard state_lock(state->mutex);
    state->records.push_back(record);
  }
}

}  // namespace

std::string render_fields(Fields fields) {
  fmt::memory_buffer out;
  append_fields(out, fields);
  return fmt::to_string(out);
}

std::string render_fields(std::span<const FieldText> fields) {
  fmt::memory_buffer out;
  for (const auto& f : fields) append_field(out, f.key, f.value);
  return fmt::to_string(out);
}

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  deliver_to_captures(level, target, message, fields);
  const Target& found = Registry::registry().target(target);
  const auto spd_level = to_spdlog(level);
  if (!found.logger->should_log(spd_level)) return;
  spdlog::logger& logger = queue_lines ? *found.queued : *found.logger;
  fmt::memory_buffer line;
  line.append(message);
  append_fields(line, fields);
  logger.log(spd_level, spdlog::string_view_t(line.data(), line.size()));
}

void queue_this_thread() {
  queue_lines = true;
}

std::uint64_t dropped_lines() {
  return Registry::registry().dropped();
}

std::optional<std::string> Record::field(std::string_view key) const {
  auto it =
      std::find_if(fields.begin(), fields.end(), [&](const FieldText& f) { return f.key == key; });
  if (it == fields.end()) return std::nullopt;
  return it->value;
}

Capture::Capture(Level min_level) : state_(std::make_shared<State>()) {
  state_->min_level = min_level;
  std::lock_guard lock(captures_mutex);
  captures().push_back(state_);
  capture_count.fetch_add(1, std::memory_order_release);
}

Capture::~Capture() {
  std::lock_guard lock(captures_mutex);
  std::erase(captures(), state_);
  capture_count.fetch_sub(1, std::memory_order_release);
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
