/*
 * Runs the control thread from set-up to exit. thread_main prepares the thread, run_body picks one
 * way to run from the start options, and the chosen function blocks until its loop or service
 * returns. Each of those functions keeps its waiter on its own stack and lends it out by
 * reference, so the waiter outlives the loop that uses it. Failures are caught and logged in
 * thread_main, which notifies control_exited as its last step.
 */
#include "gaitd/loop/control_thread.hpp"

#include <asio/io_context.hpp>

#include <exception>
#include <utility>

#include "gaitd/chorale/robot_chorale.hpp"
#include "gaitd/commissioning/commissioning_service.hpp"
#include "gaitd/commissioning/read_only_service.hpp"
#include "gaitd/loop/bring_up.hpp"
#include "gaitd/loop/control_loop.hpp"
#include "gaitd/loop/control_priority.hpp"
#include "gaitd/pacing/tick_schedule.hpp"
#include "gaitd/sound/aplay_player.hpp"
#include "gaitd/sound/pet_detector.hpp"
#include "gaitd/theremin/depth_theremin.hpp"
#include "zorl/log.hpp"
#include "zorl/log_queue.hpp"
#include "zorl/notifier.hpp"
#include "zorl_control/body/fake_body.hpp"
#include "zorl_control/body/sim/sim_body.hpp"

namespace gaitd::control {
namespace {

// What of the robot's sound this build makes.
sound::SoundServices sound_services() {
  sound::SoundServices services;
  // The factory is called with the device first, while AplayPlayer takes the bank first.
  services.make_player = [](const std::string& device, const std::filesystem::path& bank) {
    return std::unique_ptr<sound::SoundPlayer>(std::make_unique<sound::AplayPlayer>(bank, device));
  };
  services.spawn_depth_reader = &theremin::spawn_depth_reader;
  services.make_chorale = [](double voice_hz, std::uint32_t seed,
                             std::optional<std::uint8_t> piece) {
    return std::unique_ptr<chorale::Chorale>(std::make_unique<chorale::RobotChorale>(
        seed, piece, voice_hz, zorl::MonotonicClock::instance().now()));
  };
  return services;
}

// Moves the parameters out of start, so it can serve one loop only, and whatever else needs
// start.params has to read it earlier.
LoopInputs loop_inputs(ThreadStart& start, Waiter& waiter) {
  LoopInputs inputs{
      .params = std::move(start.params),
      .shared = *start.shared,
      .intents = *start.intents,
      .period = start.period,
      .params_path = start.params_path,
      .power_off_action = start.power_off,
      .clock = zorl::MonotonicClock::instance(),
      .waiter = waiter,
      .sound = sound_services(),
  };
  // Read from inputs, because start.params has been moved from by now.
  const auto& audio = inputs.params.audio;
  inputs.sound.spawn_pet_worker =
      sound::pet_worker_spawner(audio.pet_enter_threshold, audio.pet_exit_threshold);
  return inputs;
}

void run_fake(ThreadStart& start) {
  zorl::log::warn(zorl::log::daemon_target, "--fake: no bus, no robot");
  zorl_control::io::FakeBody body;
  ThreadWaiter waiter;
  run_loop(loop_inputs(start, waiter), body);
}

void run_sim(ThreadStart& start) {
  // Dereferences start.sim, which holds a value here because choose_body picks sim only when
  // has_value() was true.
  zorl::log::warn(zorl::log::daemon_target, "--sim: the body is in MuJoCo", {{"addr", *start.sim}});
  // Unconnected: the first read of the start-up wait makes the connection.
  zorl_control::sim::SimBody body(*start.sim);
  ThreadWaiter waiter;
  run_loop(loop_inputs(start, waiter), body);
}

// No body when the daemon stopped while the bus was still not there.
void run_servo_bus(ThreadStart& start) {
  ThreadWaiter waiter;
  // Reads start.params.bus, so it has to come before loop_inputs moves the parameters away. The
  // same waiter serves the bring-up and then the loop.
  auto body = bring_up::wait_for_body(start.params.bus, *start.shared,
                                      zorl::MonotonicClock::instance(), waiter);
  if (body) run_loop(loop_inputs(start, waiter), *body);
}

void run_commissioning(ThreadStart& start) {
  ThreadWaiter waiter;
  commissioning::run({.port_path = start.params.bus.port,
                      .shared = *start.shared,
                      .period = start.period,
                      .calibration_path = calibration_path(start.params),
                      .clock = zorl::MonotonicClock::instance(),
                      .waiter = waiter,
                      .port_clock = zorl::MonotonicClock::instance()});
}

void run_read_only(const ThreadStart& start) {
  ThreadWaiter waiter;
  read_only_service::run(start.params.bus.port, start.period, *start.shared,
                         {.clock = zorl::MonotonicClock::instance(), .waiter = waiter});
}

void run_body(ThreadStart& start) {
  switch (choose_body(start.commissioning, start.read_only, start.fake, start.sim.has_value())) {
    case BodyChoice::commissioning:
      run_commissioning(start);
      return;
    case BodyChoice::read_only:
      run_read_only(start);
      return;
    case BodyChoice::fake:
      run_fake(start);
      return;
    case BodyChoice::sim:
      run_sim(start);
      return;
    case BodyChoice::servo_bus:
      run_servo_bus(start);
      return;
  }
}

}  // namespace

// The flags are not exclusive; the first one set in this order wins. Commissioning together with
// fake gives commissioning, and read_only together with sim gives read_only. With none set the
// real servo bus is driven.
BodyChoice choose_body(bool commissioning, bool read_only, bool fake, bool sim) {
  if (commissioning) return BodyChoice::commissioning;
  if (read_only) return BodyChoice::read_only;
  if (fake) return BodyChoice::fake;
  if (sim) return BodyChoice::sim;
  return BodyChoice::servo_bus;
}

std::filesystem::path calibration_path(const gaitd_params::Params& params) {
  return params.bus.feetech_calibration.value_or(DEFAULT_CALIBRATION_PATH);
}

void thread_main(ThreadStart start) {
  // Taken before the try block, so the notify at the end has its pointer on each path, also after
  // an exception.
  const std::shared_ptr<zorl::Notifier> exited = start.shared->control_exited;
  try {
    // Optional so that a failed construction can be logged on its own and skip the run, yet still
    // reach the notify. It stays alive around run_body.
    std::optional<asio::io_context> runtime;
    try {
      runtime.emplace(1);
    } catch (const std::exception& failure) {
      zorl::log::error(zorl::log::daemon_target, "cannot build the control runtime",
                       {{"error", failure.what()}});
    }
    // The ticks wait on the monotonic clock itself, not on the runtime's
    // timer, whose relative wait would let each lateness shift the next.
    if (runtime) {
      // No tick waits for the journal or for another thread's line.
      zorl::log::queue_this_thread();
      // Comes after the log queue is set up, so the line about a refusal is queued as well. The
      // result is ignored on purpose: the loop also runs at normal priority.
      ask_realtime_priority();
      run_body(start);
    }
  } catch (const std::exception& failure) {
    // The main task's failure detail points at the previous log line.
    zorl::log::error(zorl::log::daemon_target, "control thread failed",
                     {{"error", failure.what()}});
  } catch (...) {
    // An exception that left a thread's entry function would end the process through
    // std::terminate, and the notify below would not happen.
    zorl::log::error(zorl::log::daemon_target, "control thread failed",
                     {{"error", "unknown exception"}});
  }
  exited->notify();
}

}  // namespace gaitd::control
