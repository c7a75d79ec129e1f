// The daemon's accept loop over a real Unix socket and the daemon's workers:
// many clients at once, and how accept failures are logged.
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

#include <sys/resource.h>

#include <atomic>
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
    asio::co_spawn(main_, loop_->run(), asio::detached);
    thread_ = std::thread([this] { main_.run(); });
  }
  ~AcceptRig() {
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

// Room for `descriptors` more open files in this process, which holds both
// ends of every connection (a served one takes up to five on the daemon's side).
void allow_open_files(rlim_t descriptors) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= descriptors) return;
  ASSERT_GE(limit.rlim_max, descriptors) << "the hard limit of open files is too low for this test";
  limit.rlim_cur = descriptors;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

TEST(AcceptLoop, ThreeHundredClientsAtOnceAreAllServed) {
  constexpr std::size_t clients = 300;
  constexpr std::size_t rounds = 20;
  constexpr std::size_t threads = 6;
  allow_open_files(4096);
  AcceptRig rig;
  std::vector<std::unique_ptr<LineClient>> held;
  for (std::size_t i = 0; i < clients; ++i)
    held.push_back(std::make_unique<LineClient>(rig.path()));
  ASSERT_TRUE(eventually([&] { return rig.live() == clients; })) << rig.live();

  // Every client calls over its own connection while all of them stay open.
  std::atomic<std::size_t> answered = 0;
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = t; i < clients; i += threads) {
          const std::uint64_t id = round * clients + i + 1;
          if (held[i]->call(hello_request(id)) == hello_reply(id)) ++answered;
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(answered.load(), clients * rounds);
  EXPECT_EQ(rig.live(), clients);
}

TEST(AcceptFailureLog, FirstFailureAtOnceThenACountAtMostOnceAMinute) {
  struct Step {
    zorl::Duration after;  // since the previous failure
    std::optional<std::string> logged_count;
  };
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

TEST(AcceptFailureLog, AnAcceptedConnectionEndsTheEpisodeAndTheNextFailureIsLoggedAtOnce) {
  zorl::ManualClock clock;
  AcceptFailureLog failures(clock);
  zorl::log::Capture log;
  failures.failed("Too many open files");
  clock.advance(100ms);
  failures.failed("Too many open files");
  EXPECT_EQ(log.with_message("accept failed").size(), 1u);
  failures.accepted();
  clock.advance(100ms);
  failures.failed("Too many open files");
  const auto written = log.with_message("accept failed");
  ASSERT_EQ(written.size(), 2u);
  // The line stands for the one failure of the last episode left unlogged too.
  EXPECT_EQ(written.back().field("count"), "2");
}

}  // namespace
}  // namespace gaitd
