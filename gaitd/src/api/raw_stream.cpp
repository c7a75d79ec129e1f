/*
 * Streams raw telemetry to subscribers as frames that pair a metadata record with a snapshot,
 * service status or health record. One coroutine waits for a 20 ms tick or a wake, then runs a
 * pass that loads the published values, refreshes the metadata if its sources changed and sends
 * what is new. With no receivers it sleeps on the wake alone and rearms when woken. What must last
 * between passes lives in one Stream object used by that coroutine only, so its members need no
 * lock.
 */
#include "gaitd/api/raw_stream.hpp"

#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "gaitd/api/handlers/health_report.hpp"
#include "gaitd/api/server_raw_task.hpp"
#include "gaitd/coroutine/nothrow_await.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/telemetry/capabilities.hpp"
#include "gaitd/telemetry/control_status.hpp"
#include "gaitd/telemetry/model_info.hpp"
#include "gaitd/telemetry/raw_records.hpp"
#include "gaitd/telemetry/system_block.hpp"
#include "kinematics/model.hpp"
#include "zorl/log.hpp"

namespace gaitd::raw_stream {
namespace {

using namespace asio::experimental::awaitable_operators;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kTarget = "gaitd::raw_stream";
constexpr auto kTickPeriod = std::chrono::milliseconds(20);
constexpr auto kHealthPeriod = std::chrono::seconds(2);

// Which published values a metadata frame was built from, by identity: a
// source counts as changed only when its cell holds another value.
struct MetadataSources {
  // Kept beside the pointers so that a bus status whose pointers are all null still differs from
  // no bus status.
  bool with_bus = false;
  // Owning pointers, not bare addresses: while the old value is held, no new value can take its
  // address, so an equal pointer really means the same value.
  std::shared_ptr<const void> bus_description;
  std::shared_ptr<const void> registers_before_arm;
  std::shared_ptr<const void> loaded_models;
  std::shared_ptr<const void> active_model;
  bool skill_getup = false;
  bool skill_pick = false;
  std::shared_ptr<const void> calibration;
  std::shared_ptr<const void> models;
  std::shared_ptr<const void> policy_error;

  bool operator==(const MetadataSources&) const = default;
};

// What one pass loaded, held until it ends.
struct Loaded {
  std::shared_ptr<const RobotSnapshot> snapshot;
  std::shared_ptr<const json::Value> calibration;
  std::shared_ptr<const zorl_control::policy::ConfiguredModels> models;
  std::shared_ptr<const std::string> policy_error;

  // The snapshot pointer itself is not a source. It changes with the published snapshots, and
  // including it would rebuild the metadata for each one.
  MetadataSources sources() const {
    MetadataSources s;
    s.calibration = calibration;
    s.models = models;
    s.policy_error = policy_error;
    if (snapshot && has_bus_status(*snapshot)) {
      const auto& loop = snapshot->loop;
      s.with_bus = true;
      s.bus_description = loop.native_bus->metadata;
      s.registers_before_arm = loop.native_bus->zo1910.registers_before_arm;
      s.loaded_models = loop.loaded_models;
      s.active_model = loop.active_model;
      s.skill_getup = loop.skill_getup;
      s.skill_pick = loop.skill_pick;
    }
    return s;
  }
};

std::optional<std::uint64_t> cycle_of(const std::shared_ptr<const RobotSnapshot>& snapshot) {
  return snapshot ? std::optional(snapshot->published_cycle) : std::nullopt;
}

class Stream {
 public:
  Stream(std::shared_ptr<SharedState> shared, std::filesystem::path root,
         const asio::any_io_executor& executor)
      : shared_(std::move(shared)),
        root_(std::move(root)),
        timer_(executor),
        wake_(executor),
        model_info_(telemetry::model_info()),
        kinematics_(kinematics_description(*kinematics::embedded_model())) {}

  asio::awaitable<void> run() {
    // The stream descriptor closes what it is given, so it gets a duplicate and raw_wake keeps its
    // own.
    const int fd = ::dup(shared_->raw_wake->native_handle());
    if (fd < 0) {
      zorl::log::warn(kTarget, "raw telemetry cannot wait for snapshots",
                      {{"error", std::error_code(errno, std::system_category()).message()}});
      co_return;
    }
    asio::error_code error;
    wake_.assign(fd, error);
    // After a failed assign the descriptor does not own the duplicate, which must be closed here
    // or it would leak.
    if (error) {
      ::close(fd);
      zorl::log::warn(kTarget, "raw telemetry cannot wait for snapshots",
                      {{"error", error.message()}});
      co_return;
    }
    next_tick_ = SteadyClock::now() + kTickPeriod;
    rearm();
    for (;;) {
      // Shutdown is noticed between waits. While there are receivers the tick brings the loop back
      // here, but without any only a wake does, so setting the flag needs a wake to go with it.
      if (shared_->shutting_down.load(std::memory_order_acquire)) co_return;
      if (shared_->raw_tx.receiver_count() == 0) {
        co_await wait_for_wake();
        // Time spent asleep must not count: this skips the cycle already published and makes the
        // health record due.
        rearm();
        continue;
      }
      // The deadline is an absolute time that only a tick moves, so frequent snapshot wakes cannot
      // postpone it.
      timer_.expires_at(next_tick_);
      const auto woken =
          co_await (timer_.async_wait(nothrow) ||
                    wake_.async_wait(asio::posix::stream_descriptor::wait_read, nothrow));
      if (woken.index() == 0) {
        // A late tick is not made up: the next one is a period from now.
        next_tick_ += kTickPeriod;
        // A tick due at 100 ms and handled at 105 is followed by one at 120; handled at 130, it is
        // followed by one at 150, not by a burst.
        if (const auto now = SteadyClock::now(); next_tick_ <= now) next_tick_ = now + kTickPeriod;
      } else {
        // Unless the permit is taken the descriptor stays readable and the next wait would return
        // at once.
        shared_->raw_wake->try_take();
      }
      // The last receiver may have left during the wait, and a pass would encode records for
      // nobody.
      if (shared_->raw_tx.receiver_count() == 0) continue;
      pass();
    }
  }

 private:
  asio::awaitable<void> wait_for_wake() {
    co_await wake_.async_wait(asio::posix::stream_descriptor::wait_read, nothrow);
    shared_->raw_wake->try_take();
  }

  // Streaming (re)starts: the next record is the next new cycle, and the
  // health record goes out at once.
  void rearm() {
    last_cycle_ = cycle_of(shared_->snapshot.load());
    // Set back by a whole period so that the test in pass() holds the first time.
    last_health_ = SteadyClock::now() - kHealthPeriod;
  }

  void pass() {
    const std::uint64_t subscriptions = shared_->raw_subscribers.load(std::memory_order_acquire);
    const bool new_subscriber = subscriptions != seen_subscriptions_;
    seen_subscriptions_ = subscriptions;

    // Loaded once and held, so the metadata and the records of this pass agree even if the cells
    // are replaced meanwhile.
    const Loaded loaded{shared_->snapshot.load(), shared_->calibration_report.load(),
                        shared_->models.load(), shared_->policy_error.load()};
    // Each frame carries the metadata, so it has to be current before anything is sent.
    if (!refresh_metadata(loaded)) return;

    auto& tx = shared_->raw_tx;
    if (loaded.snapshot) {
      // Tick and wake may both find the same cycle, which goes out once. If several cycles were
      // published since the last pass, only the latest is sent.
      if (loaded.snapshot->published_cycle != last_cycle_) {
        // Noted before encoding, so a snapshot that fails to encode is logged once and not tried
        // again on each tick.
        last_cycle_ = loaded.snapshot->published_cycle;
        publish_frame(tx, metadata_frame_, channel_record(*loaded.snapshot));
      }
    } else if (!service_record_sent() && new_subscriber && last_message_) {
      // A service status that does not change still reaches a new subscriber.
      tx.send(RawFrame{metadata_frame_, last_message_->record});
    }

    if (const auto now = SteadyClock::now(); now - last_health_ >= kHealthPeriod) {
      last_health_ = now;
      publish_frame(tx, metadata_frame_, health(loaded));
    }
  }

  // Whether a new service status went out: only when the report or the
  // status value was replaced.
  bool service_record_sent() {
    // Both values are kept after the comparison, so their addresses stay taken and identity is a
    // sound test for replacement.
    auto report = shared_->native_report.load();
    auto status = shared_->bus_report.load();
    if (report == service_report_ && status == service_status_) return false;
    service_report_ = report;
    service_status_ = status;
    // Both cells empty is remembered as a change, but there is nothing to send.
    if (!report && !status) return false;
    // A failed encoding leaves this empty, so an older status is not repeated to new subscribers
    // as if it were current.
    last_message_ =
        publish_frame(shared_->raw_tx, metadata_frame_, service_record(report.get(), status.get()));
    return true;
  }

  // False when the metadata would not encode; the pass ends and the next
  // one tries again.
  bool refresh_metadata(const Loaded& loaded) {
    auto sources = loaded.sources();
    // The frame is null until first built, so the first pass builds it even if all sources are
    // still null.
    if (metadata_frame_ && sources == metadata_sources_) return true;
    const Capabilities caps = capabilities(loaded.models.get(), loaded.policy_error.get());
    auto frame = metadata_record(
        {loaded.snapshot.get(), loaded.calibration.get(), caps, model_info_, kinematics_});
    if (!frame) {
      zorl::log::warn(kTarget, "raw metadata encoding failed", {{"error", frame.error().text}});
      return false;
    }
    // A new string replaces the old one instead of changing it, because frames already sent still
    // share the old one.
    metadata_frame_ = std::make_shared<const std::string>(std::move(*frame));
    // Stored only after a successful build; storing them earlier would make a failed build look up
    // to date.
    metadata_sources_ = std::move(sources);
    return true;
  }

  // The CPU sample is a member so that it carries over from one health record to the next.
  zorl::Result<std::string> health(const Loaded& loaded) {
    const HealthResult result = build_health_result(*shared_);
    const json::Value system = telemetry_system::snapshot(
        cpu_sample_,
        {root_, zorl::MonotonicClock::instance().now(), std::chrono::system_clock::now()});
    return health_record(result, system,
                         capabilities(loaded.models.get(), loaded.policy_error.get()),
                         loaded.calibration.get());
  }

  std::shared_ptr<SharedState> shared_;
  std::filesystem::path root_;
  asio::steady_timer timer_;
  asio::posix::stream_descriptor wake_;
  SteadyClock::time_point next_tick_{};
  std::optional<std::uint64_t> last_cycle_;
  std::uint64_t seen_subscriptions_ = 0;
  std::shared_ptr<const std::string> metadata_frame_;  // none until first built
  MetadataSources metadata_sources_;
  std::shared_ptr<const commissioning::NativeBusReport> service_report_;
  std::shared_ptr<const json::Value> service_status_;
  // The latest service status frame, kept to be repeated to new subscribers while there is no
  // snapshot.
  std::optional<RawFrame> last_message_;
  SteadyClock::time_point last_health_{};
  telemetry_system::CpuSample cpu_sample_;
  const telemetry::ModelInfo model_info_;
  const json::Value kinematics_;
};

}  // namespace

// Takes the result of an encoder and sends it. A failure is logged and costs just this record; the
// stream goes on. The returned frame shares its strings with the one sent, so keeping it copies no
// text.
std::optional<RawFrame> publish_frame(zorl::Broadcast<RawFrame>& tx,
                                      const std::shared_ptr<const std::string>& metadata,
                                      zorl::Result<std::string> built) {
  if (!built) {
    zorl::log::warn(kTarget, "raw snapshot encoding failed", {{"error", built.error().text}});
    return std::nullopt;
  }
  RawFrame message{metadata, std::make_shared<const std::string>(std::move(*built))};
  tx.send(message);
  return message;
}

asio::awaitable<void> run(std::shared_ptr<SharedState> shared, std::filesystem::path system_root) {
  const auto executor = co_await asio::this_coro::executor;
  // The stream lives in this coroutine's frame, which outlasts the inner run() that uses it.
  Stream stream(std::move(shared), std::move(system_root), executor);
  co_await stream.run();
}

void install() {
  install_raw_telemetry_task(
      [](std::shared_ptr<SharedState> shared) { return run(std::move(shared)); });
}

}  // namespace gaitd::raw_stream
