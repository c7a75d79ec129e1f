// The daemon's accept loop over a real Unix socket and the daemon's workers:
// the connection cap and how accept failures are logged.
#include "gaitd/process/accept_loop.hpp"
#include "gaitd/api/worker_pool.hpp"
#include "gaitd/process/accept_failure_log.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "server_test_peer.hpp"
#include "testing/temp_folder.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <zorl/clock.hpp>
#include <zorl/log.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gaitd {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::hello_reply;
using test::hello_request;
using test::LineClient;

// The accept loop on its own thread over a fresh socket, dealing to two workers.
class AcceptRig {
 public:
  AcceptRig() {
    auto shared = SharedState::create({.read_installed_set = [] { return std::nullopt; }});
    EXPECT_TRUE(shared.has_value());
    auto workers = WorkerPool::start(2);
    EXPECT_TRUE(workers.has_value());
    workers_ = std::move(*workers);
    acceptor_.open();
    acceptor_.bind(asio::local::stream_protocol::endpoint(path_.string()));
    acceptor_.listen(256);
    loop_.emplace(acceptor_, *workers_, std::move(*shared), std::make_shared<Intents>());
    // The coroutine is spawned before the thread starts: run() returns as soon as the context has
    // no work, so a thread started first could end with nothing to do.
    asio::co_spawn(main_, loop_->run(), asio::detached);
    thread_ = std::thread([this] { main_.run(); });
  }
  ~AcceptRig() {
    // stop() is posted so that it runs on the thread that runs the loop. The join then waits for
    // run() to return, which needs the coroutine to have ended, and the workers stop last because
    // the loop deals to them.
    asio::post(main_, [this] { loop_->stop(); });
    thread_.join();
    workers_->stop();
  }
  const std::filesystem::path& path() const { return path_; }
  std::size_t live() const { return loop_->live(); }

 private:
  testing::TempFolder folder_{"gaitd-accept"};
  std::filesystem::path path_ = folder_ / "gaitd.sock";
  std::unique_ptr<WorkerPool> workers_;
  asio::io_context main_{1};
  asio::local::stream_protocol::acceptor acceptor_{main_};
  std::optional<AcceptLoop> loop_;
  std::thread thread_;
};

TEST(AcceptLoop, ConnectionPastTheCapIsClosedAtOnceAndServedAgainWhenOneEnds) {
  AcceptRig rig;
  // Declared after the rig, so the clients close before the rig's destructor stops the loop.
  std::vector<std::unique_ptr<LineClient>> held;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    held.push_back(std::make_unique<LineClient>(rig.path()));
    // Waiting for the reply proves that this connection was accepted, so the count read after the
    // loop is exact.
    ASSERT_EQ(held.back()->call(hello_request(1)), hello_reply(1)) << "connection " << i;
  }
  EXPECT_EQ(rig.live(), kMaxConnections);

  LineClient past_the_cap(rig.path());
  std::vector<std::string> rest;
  EXPECT_TRUE(past_the_cap.wait_closed(&rest));
  EXPECT_TRUE(rest.empty());

  held.pop_back();
  // The loop notices the closed client on its own thread, so the freed place is polled for;
  // connecting earlier could still meet the full cap.
  ASSERT_TRUE(eventually([&] { return rig.live() == kMaxConnections - 1; }));
  LineClient next(rig.path());
  EXPECT_EQ(next.call(hello_request(2)), hello_reply(2));
  // The held ones were served all along.
  EXPECT_EQ(held.front()->call(hello_request(3)), hello_reply(3));
}

TEST(AcceptFailureLog, FirstFailureAtOnceThenACountAtMostOnceAMinute) {
  struct Step {
    zorl::Duration after;  // since the previous failure
    std::optional<std::string> logged_count;
  };
  // Failures fall at 0, 0.1, 0.2, 59.2 and 60.2 s: the fifth is over a minute after the first line
  // and reports the 4 since it. The next, at 90.2 s, is silent, and the one at 121.2 s reports 2.
  const std::vector<Step> steps = {
      {0s, "1"}, {100ms, {}}, {100ms, {}}, {59s, {}}, {1s, "4"}, {30s, {}}, {31s, "2"}, {5min, "1"},
  };
  zorl::ManualClock clock;
  AcceptFailureLog failures(clock);
  zorl::log::Capture log;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    clock.advance(steps[i].after);
    failures.failed("Too many open files");
    // The capture keeps earlier lines too, so the size is compared with a running total.
    const auto written = log.with_message("accept failed");
    if (steps[i].logged_count) {
      ASSERT_EQ(written.size(), ++lines) << "failure " << i;
      EXPECT_EQ(written.back().level, zorl::log::Level::warn);
      EXPECT_EQ(written.back().field("count"), steps[i].logged_count) << "failure " << i;
      EXPECT_EQ(written.back().field("error"), "Too many open files");
    } else {
      EXPECT_EQ(written.size(), lines) << "failure " << i;
    }
  }
}

}  // namespace
}  // namespace gaitd
