// robot.busCommand's handler on an Asio runtime of its own, with the test in
// the commissioning thread's place and a recording stand-in for systemd-run.
#include "gaitd/commissioning/bus_command_request.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "json/reader.hpp"
#include "rpc/lines.hpp"
#include "testing/eventually.hpp"
#include "testing/fake_program.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::commissioning {
namespace {

using namespace std::chrono_literals;
using Command = rpc::BusCommand;

// The handlers run on a thread of their own, so the test thread can block on a reply and also play
// the commissioning thread through take(). That one thread runs all the coroutines, so a handler
// that blocked would hold up the others.
struct HandlerRig {
  explicit HandlerRig(bool active = true) {
    SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    inputs.commissioning = true;
    inputs.read_only = true;
    // This lies in the rig's own folder, where a program exists only after stub_systemd_run;
    // without that call, scheduling has nothing to start.
    inputs.systemd_run = folder / "bin" / "systemd-run";
    shared = SharedState::create(std::move(inputs)).value();
    shared->commissioning_active.store(active);
    runtime = std::thread([this] { io.run(); });
  }
  ~HandlerRig() {
    // The guard has to go first: while it lives, io.run() does not return and the join would hang.
    // A coroutine still waiting keeps run() going too, so a test should answer the entries it
    // caused.
    work.reset();
    runtime.join();
  }

  // The call in flight; its reply line once answered.
  std::future<rpc::Response> call(const std::string& params) {
    auto value = json::parse(params).value();
    return asio::co_spawn(io, handle_bus_command(shared, rpc::Id::number(7), std::move(value)),
                          asio::use_future);
  }
  static std::string line(std::future<rpc::Response>& reply) {
    std::string text = rpc::response_line(reply.get());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // As the commissioning thread: the next queued entry, waited for.
  BusCommandEntry take() {
    // 6000 tries 5 ms apart give the handler, which queues from the runtime thread, at least 30
    // seconds.
    for (int i = 0; i < 6000; ++i) {
      if (auto entry = shared->bus_queue.take()) return std::move(*entry);
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "nothing was queued";
    // ADD_FAILURE does not leave the function, so an entry must still be returned. Its receiver
    // dies with the local channel, and an answer to it reaches nobody.
    auto channel = make_bus_reply_channel().value();
    return {Command{}, std::move(channel.sender)};
  }
  void stub_systemd_run(std::string_view script) {
    testing::fake_program(folder, "systemd-run", script);
  }
  std::string stub_arguments() const {
    std::ifstream in(folder / "arguments");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempFolder folder{"bus-command"};
  std::shared_ptr<SharedState> shared;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread runtime;
};

// The text is joined without escaping, so a message must not hold quotes or backslashes. Whole
// lines are compared, which makes the order of the keys count too.
std::string refused(const std::string& message) {
  return R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":")" + message + "\"}}";
}

std::string answered(const std::string& result) {
  return R"({"jsonrpc":"2.0","id":7,"result":)" + result + "}";
}

TEST(BusCommandRequest, RefusalsBeforeAnythingIsQueued) {
  struct Case {
    const char* name;
    bool active;
    const char* params;
    std::string reply;
  };
  const Case cases[] = {
      {"bad params", true, R"({"action":"move","id":1})",
       refused("invalid bus command: missing field `position`")},
      {"normal mode", false, R"({"action":"relax"})",
       refused("raw bus commands require the running gaitd commissioning mode")},
      {"no calibration report", true, R"({"action":"calibration-status"})",
       refused("calibration not available yet")},
  };
  // A fresh rig per case keeps one case's flag and queue out of the next. No take() is needed: the
  // replies come while the queue stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerRig rig(c.active);
    auto reply = rig.call(c.params);
    EXPECT_EQ(HandlerRig::line(reply), c.reply);
    EXPECT_EQ(rig.shared->bus_queue.size(), 0u);
  }
}

// The mode flag is off and nobody serves the queue, so the reply can only come from the stored
// report.
TEST(BusCommandRequest, CalibrationStatusIsAnsweredFromTheReportInAnyMode) {
  HandlerRig rig(false);
  rig.shared->calibration_report.emplace(json::Object{{"note", "n"}});
  auto reply = rig.call(R"({"action":"calibration-status"})");
  EXPECT_EQ(HandlerRig::line(reply), answered(R"({"note":"n"})"));
}

TEST(BusCommandRequest, AnswersWithTheServicesValueOrError) {
  HandlerRig rig;
  auto move = rig.call(R"({"action":"move","id":20,"position":2100,"duration_ms":500})");
  auto entry = rig.take();
  EXPECT_EQ(std::get<Command::Move>(entry.command.command).position, 2100);
  entry.reply.send(json::Value(json::Object{{"torque", "off"}}));
  EXPECT_EQ(HandlerRig::line(move), answered(R"({"torque":"off"})"));

  auto capture = rig.call(
      R"({"action":"capture","id":20,"angle_deg":1,"min_deg":0,"max_deg":2,"direction":1})");
  rig.take().reply.fail("unknown joint ID");
  EXPECT_EQ(HandlerRig::line(capture), refused("unknown joint ID"));

  // The inner block destroys the entry unanswered, and its sender with it. The handler reports
  // that as a cancellation, with a text different from the time-out's.
  auto dropped = rig.call(R"({"action":"relax"})");
  { auto gone = rig.take(); }
  EXPECT_EQ(HandlerRig::line(dropped),
            refused("bus command cancelled because its controller stopped"));
}

TEST(BusCommandRequest, TheSeventeenthIsRefusedAndARelaxCancelsEveryoneWaiting) {
  HandlerRig rig;
  std::vector<std::future<rpc::Response>> waiting;
  for (int i = 0; i < 16; ++i) {
    waiting.push_back(rig.call(R"({"action":"move","id":20,"position":2100,"duration_ms":500})"));
  }
  // The calls queue from the runtime thread, so the test waits until all 16 places are taken; a
  // seventeenth sent earlier might still find room.
  for (int i = 0; i < 6000 && rig.shared->bus_queue.size() < 16; ++i)
    std::this_thread::sleep_for(5ms);
  auto seventeenth = rig.call(R"({"action":"move","id":20,"position":2100,"duration_ms":500})");
  EXPECT_EQ(HandlerRig::line(seventeenth), refused("bus command queue full"));

  // Relax gets in although 16 entries are waiting, and those are refused before the test takes
  // anything. The next take() must then give the relax, not one of the cancelled moves.
  auto relax = rig.call(R"({"action":"relax"})");
  for (auto& reply : waiting) EXPECT_EQ(HandlerRig::line(reply), refused("cancelled by relax"));
  auto entry = rig.take();
  EXPECT_TRUE(std::holds_alternative<Command::Relax>(entry.command.command));
  entry.reply.send(json::Value(json::Object{{"torque", "off"}}));
  EXPECT_EQ(HandlerRig::line(relax), answered(R"({"torque":"off"})"));
}

TEST(BusCommandRequest, RebootRelaxesThenSchedulesThroughTheServiceManager) {
  HandlerRig rig;
  // The stub sits in bin, so the parent of its folder is the rig's folder, where stub_arguments
  // looks. echo joins the arguments with single spaces and adds the newline.
  rig.stub_systemd_run("echo \"$@\" > \"$(dirname \"$0\")/../arguments\"\n");
  auto reboot = rig.call(R"({"action":"reboot"})");
  auto relax = rig.take();
  EXPECT_TRUE(std::holds_alternative<Command::Relax>(relax.command.command));
  // The flag is up while the relax is still unanswered, and from here on a second power request or
  // a move is refused without waiting for an answer from the queue.
  EXPECT_TRUE(rig.shared->bus_queue.power_pending());

  auto second = rig.call(R"({"action":"reboot"})");
  EXPECT_EQ(HandlerRig::line(second), refused("a Zero power operation is already pending"));
  auto move = rig.call(R"({"action":"move","id":20,"position":2100,"duration_ms":500})");
  EXPECT_EQ(HandlerRig::line(move), refused("Zero power operation pending; new movement refused"));

  relax.reply.send(json::Value(json::Object{{"torque", "off"}}));
  EXPECT_EQ(
      HandlerRig::line(reboot),
      answered(R"({"delay_seconds":3,"power_action":"reboot","scheduled":true,"torque":"off"})"));
  EXPECT_EQ(rig.stub_arguments(),
            "--quiet --collect --on-active=3s --timer-property=AccuracySec=1s /usr/bin/systemctl "
            "reboot\n");
  EXPECT_TRUE(rig.shared->bus_queue.power_pending());  // until the machine goes down
}

TEST(BusCommandRequest, TheConnectionsLoopServesOthersWhileTheSchedulerRuns) {
  HandlerRig rig;
  rig.shared->calibration_report.emplace(json::Object{{"note", "n"}});
  // A scheduler that runs until the test lets it go.
  rig.stub_systemd_run(
      "d=\"$(dirname \"$0\")/..\"\ntouch \"$d/started\"\n"
      "while [ ! -e \"$d/release\" ]; do sleep 0.01; done\n");
  auto reboot = rig.call(R"({"action":"reboot"})");
  // An empty object is enough: the final reply still says torque off, so that field is not copied
  // from the relax's value.
  rig.take().reply.send(json::Value(json::Object{}));
  // Seeing the file proves that the scheduler is running before the status is asked for; otherwise
  // the status could be answered first and show nothing.
  ASSERT_TRUE(
      ::testing::eventually([&] { return std::filesystem::exists(rig.folder / "started"); }));
  auto status = rig.call(R"({"action":"calibration-status"})");
  // The result is kept and the scheduler released before any check, so a loop that was held up
  // gives a failed check instead of a hang.
  const bool answered_meanwhile = status.wait_for(30s) == std::future_status::ready;
  rig.folder.write("release", "");
  EXPECT_TRUE(answered_meanwhile);
  EXPECT_EQ(HandlerRig::line(status), answered(R"({"note":"n"})"));
  EXPECT_EQ(
      HandlerRig::line(reboot),
      answered(R"({"delay_seconds":3,"power_action":"reboot","scheduled":true,"torque":"off"})"));
}

TEST(BusCommandRequest, AFailedPowerRequestClearsThePendingFlag) {
  struct Case {
    const char* name;
    const char* script;  // none: no program at all
    const char* relax_error;
    std::string reply;
  };
  // The first script writes x to standard error, which becomes the end of the refusal. The last
  // script would succeed, so that refusal can come only from the failed relax.
  const Case cases[] = {
      {"scheduler fails", "printf x >&2\nexit 1\n", nullptr,
       refused("Zero power request failed: x")},
      {"no scheduler", nullptr, nullptr,
       refused("cannot schedule Zero power request: No such file or directory")},
      {"relax not confirmed", "exit 0\n", "ID 20 torque state 0 not confirmed",
       refused("ID 20 torque state 0 not confirmed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerRig rig;
    if (c.script) rig.stub_systemd_run(c.script);
    auto shutdown = rig.call(R"({"action":"shutdown"})");
    auto relax = rig.take();
    if (c.relax_error) {
      relax.reply.fail(c.relax_error);
    } else {
      relax.reply.send(json::Value(json::Object{}));
    }
    EXPECT_EQ(HandlerRig::line(shutdown), c.reply);
    // Read after the reply has arrived: the flag must be clear by the time the requester is told,
    // or an immediate retry could be refused.
    EXPECT_FALSE(rig.shared->bus_queue.power_pending());
  }
}

TEST(BusCommandRequest, EachCommandWaitsForItsOwnTime) {
  struct Case {
    Command::Variant command;
    zorl::Duration wait;
  };
  // A move waits its duration plus 15 s, with the duration capped at 60 s: 60000 and 600000 ms
  // both give 75 s. A center waits 135 s plus fifteen times the capped duration, so 1 s gives 150
  // s and 90 s counts as 60. The others wait 15 s.
  const Case cases[] = {
      {Command::Move{.id = 1, .position = 1, .duration_ms = 60000}, 75s},
      {Command::Move{.id = 1, .position = 1, .duration_ms = 600000}, 75s},
      {Command::Center{.unassembled = true, .duration_ms = 1000}, 150s},
      {Command::Center{.unassembled = true, .duration_ms = 90000}, 135s + 15 * 60s},
      {Command::Relax{}, 15s},
      {Command::Reboot{}, 15s},
      {Command::Capture{}, 15s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bus_command_timeout(Command{c.command}), c.wait) << Command{c.command}.action();
  }
}

TEST(BusCommandRequest, AnUnansweredWaitEndsInATimeOut) {
  asio::io_context io;
  // The sender stays alive in channel for the whole test, so the wait ends by its 20 ms limit and
  // not by a dropped sender.
  auto channel = make_bus_reply_channel().value();
  auto waited = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<BusReply> {
        co_return co_await wait_for_bus_reply(channel.receiver, 20ms);
      },
      asio::use_future);
  io.run();
  const BusReply reply = waited.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text, "bus command timed out; check robot.busStatus");
}

}  // namespace
}  // namespace gaitd::commissioning
