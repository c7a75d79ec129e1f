#include "testing/feetech_emulator.hpp"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "testing/pty_peer.hpp"

namespace testing {

namespace {

constexpr std::uint8_t kRead = 0x02;
constexpr std::uint8_t kSyncRead = 0x82;
constexpr std::uint8_t kSyncWrite = 0x83;
constexpr std::uint8_t kBroadcast = 254;
constexpr std::uint8_t kImuStatusRegister = 56;
constexpr std::size_t kImuSequenceOffset = 12;
// A servo as it comes: P, D, I in EEPROM and in RAM, a gentle acceleration
// and a torque limit other than the one arming writes.
constexpr std::uint8_t kEepromGains = 21;
constexpr std::uint8_t kRamGains = 50;
constexpr std::uint8_t kAcceleration = 41;
constexpr std::uint8_t kTorqueLimit = 48;
constexpr std::array<std::uint8_t, 3> kServoGains = {32, 32, 0};
constexpr std::uint8_t kServoAcceleration = 20;
constexpr std::uint16_t kServoTorqueLimit = 800;

using Registers = std::array<std::uint8_t, 256>;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t checksum(std::span<const std::uint8_t> from_id) {
  unsigned sum = 0;
  for (std::uint8_t b : from_id) sum += b;
  return static_cast<std::uint8_t>(~sum);
}

Bytes status_packet(std::uint8_t id, std::uint8_t error, std::span<const std::uint8_t> data) {
  Bytes packet{0xFF, 0xFF, id, static_cast<std::uint8_t>(data.size() + 2), error};
  packet.insert(packet.end(), data.begin(), data.end());
  packet.push_back(checksum(std::span(packet).subspan(2)));
  return packet;
}

std::uint16_t sign_magnitude(int value) {
  const auto magnitude = static_cast<std::uint16_t>(std::min(std::abs(value), 0x7FFF));
  return value < 0 ? static_cast<std::uint16_t>(magnitude | 0x8000) : magnitude;
}

// What the requester has yet to read. Bytes written to the peer's end reach
// the requester's queue through a kernel work item, and FIONREAD alone does
// not see them on the way; a look at the requester's end for input sends
// them on first.
int queued_input(const PtyPeer& pty) {
  pollfd on_the_way{pty.slave(), POLLIN, 0};
  (void)::poll(&on_the_way, 1, 0);
  int queued = 0;
  return ::ioctl(pty.slave(), FIONREAD, &queued) == 0 ? queued : -1;
}

// The bytes of one request's reply that the requester's own clock puts on the
// line, and what happens once the requester has taken all of them.
struct Handover {
  std::vector<std::uint8_t> bytes;
  std::optional<zorl::Duration> jump;  // time moves on: the last read was late
  bool hang_up = false;                // the line goes down before the next request
};

// The steady clock slowed down by a whole factor (or standing still for a
// factor of 0), plus the jumps the emulator and the test make.
//
// A handed-over reply goes on the line at the requester's next look at the
// clock, and its consequence comes at the first look after the requester has
// taken all of it. Nothing happens between the requester's looks but its own
// reads and writes, so this lands at the same point of its transaction
// whatever the scheduling.
class JumpingClock final : public zorl::Clock {
 public:
  JumpingClock(unsigned slowdown, PtyPeer& pty) : slowdown_(slowdown), pty_(pty) {}

  // The requester's view.
  zorl::Instant now() const override {
    std::lock_guard lock(handover_mutex_);
    if (handover_ && !delivered_) {
      pty_.write(handover_->bytes);
      // The requester is in here, so nothing takes the bytes before they
      // have all arrived.
      const auto total = static_cast<int>(handover_->bytes.size());
      for (int i = 0; i < 20000 && queued_input(pty_) < total; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      delivered_ = true;
    } else if (handover_ && queued_input(pty_) == 0) {
      if (handover_->jump) offset_.fetch_add(handover_->jump->count(), std::memory_order_acq_rel);
      if (handover_->hang_up) pty_.hang_up();
      handover_.reset();
    }
    return time();
  }

  // The emulator's view: never delivers anything.
  zorl::Instant time() const {
    const auto real =
        std::chrono::duration_cast<zorl::Duration>(std::chrono::steady_clock::now() - origin_);
    return zorl::Instant((slowdown_ == 0 ? zorl::Duration::zero() : real / slowdown_) +
                         zorl::Duration(offset_.load(std::memory_order_acquire)));
  }
  void jump(zorl::Duration by) { offset_.fetch_add(by.count(), std::memory_order_acq_rel); }
  // Only the emulator thread calls this, and the test jumps only between
  // requests, so check-then-add cannot race.
  void advance_to(zorl::Instant target) {
    const zorl::Duration behind = target - time();
    if (behind > zorl::Duration::zero()) jump(behind);
  }
  void hand_over(Handover handover) {
    std::lock_guard lock(handover_mutex_);
    handover_ = std::move(handover);
    delivered_ = false;
  }

 private:
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
  const unsigned slowdown_;
  PtyPeer& pty_;
  mutable std::atomic<zorl::Duration::rep> offset_{0};
  mutable std::mutex handover_mutex_;
  mutable std::optional<Handover> handover_;
  mutable bool delivered_ = false;
};

struct DeviceKnobs {
  std::chrono::microseconds delay{0};
  bool silent = false;
  std::uint8_t status = 0;
  bool bad_checksum = false;
  bool duplicate = false;
  std::set<std::uint8_t> stuck_registers;  // Sync Writes leave them as they are
};

// What to put on the wire for one request.
struct Segment {
  std::chrono::microseconds delay{0};
  Bytes bytes;
};

}  // namespace

struct FeetechEmulator::Impl {
  explicit Impl(FeetechEmulatorOptions opts)
      : options(std::move(opts)), clock(options.slowdown, pty), rng(options.seed) {
    for (std::uint8_t id : options.servo_ids) {
      devices[id] = Registers{};
      set_status(id, 2048 + 10 * id, 0, 74, 32);
      Registers& regs = devices[id];
      std::ranges::copy(kServoGains, regs.begin() + kEepromGains);
      std::ranges::copy(kServoGains, regs.begin() + kRamGains);
      regs[kAcceleration] = kServoAcceleration;
      regs[kTorqueLimit] = kServoTorqueLimit & 0xFF;
      regs[kTorqueLimit + 1] = kServoTorqueLimit >> 8;
    }
    Registers& imu = devices[IMU_ID];
    imu = Registers{};
    const std::array<std::uint8_t, 5> identity{0x06, 0x00, 0x00, 0x00, 0xF2};
    std::copy(identity.begin(), identity.end(), imu.begin());
    imu[kImuStatusRegister + kImuSequenceOffset] = 1;
    pty.serve([this](std::span<const std::uint8_t> bytes) {
      input.insert(input.end(), bytes.begin(), bytes.end());
      handle_input(input);
    });
  }

  ~Impl() { pty.stop(); }

  void set_status(std::uint8_t id, int position, int speed, std::uint8_t volts,
                  std::uint8_t temperature) {
    Registers& regs = devices[id];
    const std::uint16_t pos = sign_magnitude(position);
    const std::uint16_t spd = sign_magnitude(speed);
    const std::array<std::uint8_t, 15> block{static_cast<std::uint8_t>(pos & 0xFF),
                                             static_cast<std::uint8_t>(pos >> 8),
                                             static_cast<std::uint8_t>(spd & 0xFF),
                                             static_cast<std::uint8_t>(spd >> 8),
                                             0,
                                             0,
                                             volts,
                                             temperature,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0};
    std::copy(block.begin(), block.end(), regs.begin() + 56);
  }

  // Instruction packets are framed like status packets; anything else is
  // dropped a byte at a time.
  void handle_input(Bytes& input) {
    while (input.size() >= 2) {
      if (input[0] != 0xFF || input[1] != 0xFF || (input.size() >= 4 && input[3] < 2)) {
        input.erase(input.begin());
        continue;
      }
      if (input.size() < 4) return;
      const std::size_t size = std::size_t{input[3]} + 4;
      if (input.size() < size) return;
      const Bytes packet(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
      if (checksum(std::span(packet).subspan(2, size - 3)) != packet.back()) {
        input.erase(input.begin());
        continue;
      }
      input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
      respond(packet);
    }
  }

  void respond(const Bytes& packet) {
    const FeetechRequest request{packet[2], packet[4], Bytes(packet.begin() + 5, packet.end() - 1)};
    std::shared_ptr<std::function<void(const FeetechRequest&)>> hook;
    {
      std::lock_guard lock(mutex);
      request_log.push_back(request);
      hook = on_request;  // the same callable every time: it may keep state
    }
    if (hook) (*hook)(request);
    const zorl::Instant received = clock.time();
    std::vector<Segment> plan;
    std::optional<zorl::Duration> late;
    std::optional<zorl::Duration> skip;
    std::optional<zorl::Duration> silent_skip;
    bool hang_up = false;
    {
      std::lock_guard lock(mutex);
      corruptions.clear();
      if (options.echo) plan.push_back({{}, packet});
      if (!noise.empty()) plan.push_back({{}, noise});
      const std::uint8_t id = packet[2];
      const std::uint8_t instruction = packet[4];
      const std::span<const std::uint8_t> params(packet.data() + 5, packet.size() - 6);
      hang_up = std::exchange(hang_up_pending, false);
      if (instruction == kRead && params.size() == 2 && id != kBroadcast) {
        reply(plan, id, params[0], params[1]);
      } else if (instruction == kSyncRead && id == kBroadcast && params.size() >= 2) {
        for (std::uint8_t device : reply_sequence(params.subspan(2))) {
          reply(plan, device, params[0], params[1]);
        }
      } else if (instruction == kSyncWrite && id == kBroadcast && params.size() >= 2) {
        record_sync_write(params);
      }
      late = late_by;
      if (!corruptions.empty()) skip = skip_after_corruption;
      const bool silence = instruction == kSyncRead && params.size() >= 2 &&
                           std::ranges::any_of(params.subspan(2), [&](std::uint8_t device) {
                             return knobs[device].silent;
                           });
      if (silence && skip_after_silence) silent_skip = skip_after_silence;
      std::size_t total = 0;
      for (const Segment& segment : plan) total += segment.bytes.size();
      last_reply_bytes = total;
      ++request_count;
    }
    const bool has_replies = plan.size() > (options.echo ? 1u : 0u) + (noise.empty() ? 0u : 1u);
    if ((late && has_replies) || hang_up) {
      Handover handover{{}, has_replies ? late : std::nullopt, hang_up};
      for (const Segment& segment : plan) {
        handover.bytes.insert(handover.bytes.end(), segment.bytes.begin(), segment.bytes.end());
      }
      clock.hand_over(std::move(handover));
      return;
    }
    for (const Segment& segment : plan) {
      if (segment.delay.count() > 0) std::this_thread::sleep_for(segment.delay);
      pty.write(segment.bytes);
    }
    // No wake byte here: the requester would count it against the replies.
    // The jump comes even if the line never settles, since a standing clock
    // would otherwise keep the requester waiting for good.
    if (silent_skip) {
      (void)settled(std::chrono::milliseconds(5));
      clock.advance_to(received + *silent_skip);
    }
    // Past the requester's deadline, measured from when the request came in;
    // no jump at all when real time got there first.
    if (skip && settled(std::chrono::microseconds(300))) {
      clock.advance_to(received + *skip);
      // One byte of line noise wakes a requester that is waiting on the line,
      // so it sees the new time at once.
      const std::uint8_t wake = 0x00;
      {
        std::lock_guard lock(mutex);
        ++last_reply_bytes;
      }
      pty.write(std::span(&wake, 1));
    }
  }

  std::vector<std::uint8_t> reply_sequence(std::span<const std::uint8_t> requested) const {
    std::vector<std::uint8_t> sequence;
    for (std::uint8_t id : reply_order) {
      if (std::ranges::find(requested, id) != requested.end()) sequence.push_back(id);
    }
    for (std::uint8_t id : requested) {
      if (std::ranges::find(sequence, id) == sequence.end()) sequence.push_back(id);
    }
    return sequence;
  }

  void reply(std::vector<Segment>& plan, std::uint8_t id, std::uint8_t start, std::uint8_t length) {
    auto device = devices.find(id);
    if (device == devices.end()) return;
    const DeviceKnobs& knob = knobs[id];
    if (knob.silent) return;
    const std::size_t end = std::min<std::size_t>(std::size_t{start} + length, 256);
    Registers& regs = device->second;
    Bytes packet = status_packet(id, knob.status, std::span(regs).subspan(start, end - start));
    if (knob.bad_checksum) packet.back() = static_cast<std::uint8_t>(packet.back() + 1);
    Segment segment{knob.delay, {}};
    for (int copy = 0; copy < (knob.duplicate ? 2 : 1); ++copy) {
      for (std::size_t i = 0; i < packet.size(); ++i) {
        std::uint8_t byte = packet[i];
        if (corruption_rate > 0 && unit(rng) < corruption_rate) {
          byte ^= static_cast<std::uint8_t>(1 + rng() % 255);
          corruptions.push_back({id, i});
        }
        segment.bytes.push_back(byte);
      }
    }
    plan.push_back(std::move(segment));
    const std::size_t sequence = kImuStatusRegister + kImuSequenceOffset;
    if (id == IMU_ID && !imu_frozen && start <= sequence && sequence < end) ++regs[sequence];
  }

  void record_sync_write(std::span<const std::uint8_t> params) {
    RecordedSyncWrite record{params[0], params[1], {}};
    const std::size_t row = std::size_t{record.width} + 1;
    for (std::size_t at = 2; record.width > 0 && at + row <= params.size(); at += row) {
      const std::uint8_t id = params[at];
      Bytes data(params.begin() + static_cast<std::ptrdiff_t>(at + 1),
                 params.begin() + static_cast<std::ptrdiff_t>(at + row));
      auto device = devices.find(id);
      if (device != devices.end()) {
        const auto& stuck = knobs[id].stuck_registers;
        for (std::size_t i = 0; i < data.size() && record.start + i < 256; ++i) {
          const auto address = static_cast<std::uint8_t>(record.start + i);
          if (!stuck.contains(address)) device->second[address] = data[i];
        }
      }
      record.rows.emplace_back(id, std::move(data));
    }
    sync_write_log.push_back(std::move(record));
  }

  // True once the line has stayed empty for `quiet`: the requester has taken
  // every byte. False when a new request arrives first or the bytes are never
  // taken.
  bool settled(std::chrono::microseconds quiet) {
    const auto step = std::chrono::microseconds(50);
    std::chrono::microseconds empty_for{0};
    for (int i = 0; i < 2000 && empty_for < quiet; ++i) {
      pollfd pfd{pty.master(), POLLIN, 0};
      if (::poll(&pfd, 1, 0) > 0) return false;
      const bool empty = queued_input(pty) == 0;
      empty_for = empty ? empty_for + step : std::chrono::microseconds{0};
      std::this_thread::sleep_for(step);
    }
    return empty_for >= quiet;
  }

  FeetechEmulatorOptions options;
  PtyPeer pty;
  JumpingClock clock;
  Bytes input;  // of the serving thread

  mutable std::mutex mutex;
  std::map<std::uint8_t, Registers> devices;
  std::map<std::uint8_t, DeviceKnobs> knobs;
  std::vector<std::uint8_t> reply_order;
  Bytes noise;
  bool imu_frozen = false;
  std::optional<zorl::Duration> late_by;
  double corruption_rate = 0;
  std::optional<zorl::Duration> skip_after_corruption;
  std::optional<zorl::Duration> skip_after_silence;
  std::mt19937_64 rng;
  std::uniform_real_distribution<double> unit{0.0, 1.0};
  std::vector<RecordedSyncWrite> sync_write_log;
  std::vector<Corruption> corruptions;
  std::uint64_t request_count = 0;
  std::size_t last_reply_bytes = 0;
  std::vector<FeetechRequest> request_log;
  std::shared_ptr<std::function<void(const FeetechRequest&)>> on_request;
  bool hang_up_pending = false;
};

FeetechEmulator::FeetechEmulator(FeetechEmulatorOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

FeetechEmulator::~FeetechEmulator() = default;

const std::string& FeetechEmulator::path() const {
  return impl_->pty.path();
}

const zorl::Clock& FeetechEmulator::clock() const {
  return impl_->clock;
}

void FeetechEmulator::set_registers(std::uint8_t id, std::uint8_t start,
                                    std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  Registers& regs = impl_->devices[id];
  for (std::size_t i = 0; i < bytes.size() && start + i < 256; ++i) regs[start + i] = bytes[i];
}

std::vector<std::uint8_t> FeetechEmulator::registers(std::uint8_t id, std::uint8_t start,
                                                     std::size_t length) const {
  std::lock_guard lock(impl_->mutex);
  auto device = impl_->devices.find(id);
  if (device == impl_->devices.end()) return {};
  const std::size_t end = std::min<std::size_t>(start + length, 256);
  return {device->second.begin() + start,
          device->second.begin() + static_cast<std::ptrdiff_t>(end)};
}

void FeetechEmulator::set_servo_status(std::uint8_t id, int position, int speed,
                                       std::uint8_t volts_tenths, std::uint8_t temperature_c) {
  std::lock_guard lock(impl_->mutex);
  impl_->set_status(id, position, speed, volts_tenths, temperature_c);
}

void FeetechEmulator::set_reply_order(std::vector<std::uint8_t> order) {
  std::lock_guard lock(impl_->mutex);
  impl_->reply_order = std::move(order);
}

void FeetechEmulator::set_delay(std::uint8_t id, std::chrono::microseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->knobs[id].delay = delay;
}

void FeetechEmulator::set_silent(std::uint8_t id, bool silent) {
  std::lock_guard lock(impl_->mutex);
  impl_->knobs[id].silent = silent;
}

void FeetechEmulator::set_status_byte(std::uint8_t id, std::uint8_t status) {
  std::lock_guard lock(impl_->mutex);
  impl_->knobs[id].status = status;
}

void FeetechEmulator::set_bad_checksum(std::uint8_t id, bool bad) {
  std::lock_guard lock(impl_->mutex);
  impl_->knobs[id].bad_checksum = bad;
}

void FeetechEmulator::set_duplicate(std::uint8_t id, bool duplicate) {
  std::lock_guard lock(impl_->mutex);
  impl_->knobs[id].duplicate = duplicate;
}

void FeetechEmulator::set_noise(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->noise = std::move(bytes);
}

void FeetechEmulator::set_imu_sequence_frozen(bool frozen) {
  std::lock_guard lock(impl_->mutex);
  impl_->imu_frozen = frozen;
}

void FeetechEmulator::set_late_replies(std::optional<zorl::Duration> by) {
  std::lock_guard lock(impl_->mutex);
  impl_->late_by = by;
}

void FeetechEmulator::set_corruption_rate(double rate) {
  std::lock_guard lock(impl_->mutex);
  impl_->corruption_rate = rate;
}

void FeetechEmulator::set_skip_after_silence(std::optional<zorl::Duration> by) {
  std::lock_guard lock(impl_->mutex);
  impl_->skip_after_silence = by;
}

void FeetechEmulator::advance_clock(zorl::Duration by) {
  impl_->clock.jump(by);
}

void FeetechEmulator::set_skip_after_corruption(std::optional<zorl::Duration> by) {
  std::lock_guard lock(impl_->mutex);
  impl_->skip_after_corruption = by;
}

void FeetechEmulator::set_stuck(std::uint8_t id, std::uint8_t address, bool stuck) {
  std::lock_guard lock(impl_->mutex);
  auto& registers = impl_->knobs[id].stuck_registers;
  if (stuck) {
    registers.insert(address);
  } else {
    registers.erase(address);
  }
}

void FeetechEmulator::set_on_request(std::function<void(const FeetechRequest&)> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->on_request = std::make_shared<std::function<void(const FeetechRequest&)>>(std::move(hook));
}

void FeetechEmulator::hang_up_after_answer() {
  std::lock_guard lock(impl_->mutex);
  impl_->hang_up_pending = true;
}

std::vector<FeetechRequest> FeetechEmulator::request_log() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->request_log;
}

std::vector<RecordedSyncWrite> FeetechEmulator::sync_writes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sync_write_log;
}

std::uint64_t FeetechEmulator::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->request_count;
}

std::size_t FeetechEmulator::last_reply_bytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->last_reply_bytes;
}

std::vector<Corruption> FeetechEmulator::last_corruptions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->corruptions;
}

}  // namespace testing
