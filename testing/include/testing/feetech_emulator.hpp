#pragma once
// A Feetech servo bus behind a pseudo-terminal, for tests of the bus code.
//
// The bus under test opens `path()` exactly as it would open the robot's UART.
// The emulator runs on a thread of its own: it reads instruction packets,
// keeps a register file per device (servos and the FT6 IMU board at ID 200),
// echoes every request as the single wire does, answers READ and SYNC READ and
// records every SYNC WRITE. Knobs inject the faults of a real bus.
//
// Every method may be called from the test thread while the emulator runs;
// knobs take effect from the next request on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorl/clock.hpp"

namespace testing {

struct FeetechEmulatorOptions {
  // The joint servos on the bus; the IMU board (ID 200) is always there.
  std::vector<std::uint8_t> servo_ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  bool echo = true;
  std::uint64_t seed = 1;  // of the random corruption
  // `clock()` runs this many times slower than real time, so the requester's
  // millisecond deadlines outlast a busy machine's scheduling delays. With 0
  // it stands still and moves only by jumps, so tests can land on a deadline
  // to the microsecond.
  unsigned slowdown = 10;
};

struct RecordedSyncWrite {
  std::uint8_t start = 0;
  std::uint8_t width = 0;
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> rows;
};

// A request as it came in.
struct FeetechRequest {
  std::uint8_t id = 0;
  std::uint8_t instruction = 0;
  std::vector<std::uint8_t> params;
};

// One reply byte changed by the random corruption.
struct Corruption {
  std::uint8_t id = 0;     // device whose reply it was
  std::size_t offset = 0;  // byte within that status packet
};

class FeetechEmulator {
 public:
  static constexpr std::uint8_t IMU_ID = 200;

  explicit FeetechEmulator(FeetechEmulatorOptions options = {});
  ~FeetechEmulator();
  FeetechEmulator(const FeetechEmulator&) = delete;
  FeetechEmulator& operator=(const FeetechEmulator&) = delete;

  // What the bus opens: a link to the terminal of this emulator alone.
  const std::string& path() const;

  // Slowed-down real time plus the jumps made by `set_late_replies` and
  // `set_skip_after_corruption`; hand it to the port under test, whose looks
  // at it also deliver what `set_late_replies` and `hang_up_after_answer`
  // hold back.
  const zorl::Clock& clock() const;

  void set_registers(std::uint8_t id, std::uint8_t start, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> registers(std::uint8_t id, std::uint8_t start,
                                      std::size_t length) const;
  // Register 56 of a servo: position and speed as sign-magnitude counts.
  void set_servo_status(std::uint8_t id, int position, int speed, std::uint8_t volts_tenths,
                        std::uint8_t temperature_c);

  // --- knobs ---
  // Sync Read replies in this order (IDs not listed follow in request order);
  // empty: request order.
  void set_reply_order(std::vector<std::uint8_t> order);
  // Waits this long (real time: `clock()` sees it `slowdown` times shorter)
  // before the device's reply, as a slow servo would.
  void set_delay(std::uint8_t id, std::chrono::microseconds delay);
  void set_silent(std::uint8_t id, bool silent);
  // The error (status) byte the device answers with.
  void set_status_byte(std::uint8_t id, std::uint8_t status);
  void set_bad_checksum(std::uint8_t id, bool bad);
  // The device answers twice in a row.
  void set_duplicate(std::uint8_t id, bool duplicate);
  // Sent after the echo, before the replies, on every request.
  void set_noise(std::vector<std::uint8_t> bytes);
  // The IMU's sequence number stops advancing.
  void set_imu_sequence_frozen(bool frozen);
  // Every reply arrives after the requester's deadline: the requester's own
  // look at `clock()` puts the reply on the line, and the clock jumps by `by`
  // as the requester takes its last byte. Absent: replies are on time.
  void set_late_replies(std::optional<zorl::Duration> by);
  // Each reply byte is changed with this probability (fixed seed).
  void set_corruption_rate(double rate);
  // After a request whose replies were corrupted, once the requester has taken
  // every byte, the clock moves on to `by` after the request came in, so the
  // requester need not wait out its deadline; one noise byte then wakes it.
  void set_skip_after_corruption(std::optional<zorl::Duration> by);

  // After a Sync Read that some silent device was asked in, once the requester
  // has taken every byte, the clock moves on to `by` after the request came
  // in. With a standing clock the requester then ends exactly at its deadline.
  void set_skip_after_silence(std::optional<zorl::Duration> by);
  // Moves `clock()` on, as time passing between requests; call it only while
  // no request is in flight.
  void advance_clock(zorl::Duration by);
  // Sync Writes leave this register of the device as it is, as a servo that
  // does not take the value would.
  void set_stuck(std::uint8_t id, std::uint8_t address, bool stuck);
  // Runs on the emulator's thread as each request arrives, before it is
  // answered and outside the emulator's lock: it may turn any knob for that
  // very request.
  void set_on_request(std::function<void(const FeetechRequest&)> hook);
  // The request being answered (or, outside a hook, the next one) is the
  // last: once the requester has taken the answer, at its next look at
  // `clock()`, the line goes down for good and every later transaction fails.
  void hang_up_after_answer();

  // --- what happened ---
  std::vector<RecordedSyncWrite> sync_writes() const;
  // Requests handled so far.
  std::uint64_t requests() const;
  std::vector<FeetechRequest> request_log() const;
  // Bytes put on the wire for the last request (echo, noise and replies).
  std::size_t last_reply_bytes() const;
  // The corruption of the last request's replies.
  std::vector<Corruption> last_corruptions() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing
