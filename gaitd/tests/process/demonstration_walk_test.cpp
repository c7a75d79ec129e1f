// The demonstration policy set that the main job installs, driven on the fake
// body through the daemon's API as a client drives it: the robot walks the
// way it is asked, around Home, and stands still at Home when it is not.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon_process.hpp"
#include "json/reader.hpp"
#include "testing/temp_folder.hpp"
#include "testing/unix_peer.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd_test::DaemonProcess;
using Joints = std::array<double, 15>;

constexpr std::size_t LEFT_HIP_YAW = 0, LEFT_KNEE = 3, RIGHT_HIP_YAW = 10, RIGHT_KNEE = 13;
constexpr std::size_t LEG_JOINTS[] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14};

// One connection to the daemon's socket.
class Connection {
 public:
  explicit Connection(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_un address = testing::address_of(path);
    connected_ =
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& line) { testing::write_all(fd_, line + "\n"); }
  std::string read() { return testing::read_line(fd_); }

 private:
  int fd_;
  bool connected_ = false;
};

struct State {
  std::string policy;
  double x = 0.0, y = 0.0;
  Joints joints{};
};

// The robot.state in `line`, if it is one.
std::optional<State> state_of(const std::string& line) {
  auto message = json::parse(line);
  if (!message || !message->is_object()) return std::nullopt;
  const json::Value* method = message->as_object().find("method");
  const json::Value* params = message->as_object().find("params");
  if (method == nullptr || *method != json::Value("robot.state") || params == nullptr) {
    return std::nullopt;
  }
  const json::Object& p = params->as_object();
  State state;
  state.policy = p.find("policy")->as_string();
  const json::Array& at = p.find("odom")->as_object().find("position")->as_array();
  state.x = at[0].as_number();
  state.y = at[1].as_number();
  const json::Array& joints = p.find("joints")->as_array();
  for (std::size_t i = 0; i < state.joints.size(); ++i) state.joints[i] = joints[i].as_number();
  return state;
}

// Sends the current twist every 50 ms, well inside the deadman, until gone.
class Mover {
 public:
  explicit Mover(const fs::path& socket)
      : connection_(socket), thread_([this] {
          while (!done_.load()) {
            std::string line;
            {
              std::lock_guard lock(mutex_);
              line = R"({"jsonrpc":"2.0","method":"robot.move","params":{"vx":)" +
                     std::to_string(vx_) + R"(,"vy":0.0,"vyaw":)" + std::to_string(vyaw_) + "}}";
            }
            connection_.send(line);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~Mover() {
    done_.store(true);
    thread_.join();
  }
  void ask(double vx, double vyaw) {
    std::lock_guard lock(mutex_);
    vx_ = vx;
    vyaw_ = vyaw;
  }

 private:
  Connection connection_;
  std::mutex mutex_;
  double vx_ = 0.0, vyaw_ = 0.0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

double spread(const std::vector<State>& states, std::size_t joint) {
  const auto [low, high] = std::minmax_element(
      states.begin(), states.end(),
      [joint](const State& a, const State& b) { return a.joints[joint] < b.joints[joint]; });
  return high->joints[joint] - low->joints[joint];
}

double farthest_from(const std::vector<State>& states, const Joints& home) {
  double farthest = 0.0;
  for (const State& state : states) {
    for (std::size_t j : LEG_JOINTS) farthest = std::max(farthest, std::abs(state.joints[j] - home[j]));
  }
  return farthest;
}

TEST(DemonstrationSet, WalksTheWayItIsAskedAroundHomeAndStandsAtHome) {
  testing::TempFolder dir{"demonstration-walk"};
  testing::ProgramProcess maker(MAKE_POLICY_SET_SCRIPT, {(dir / "policies").string()},
                                testing::ProgramProcess::isolated_env(dir.path()));
  ASSERT_EQ(maker.wait_exit(std::chrono::seconds(120)), 0) << maker.output();
  const fs::path params = dir.write("gaitd.toml", "[audio]\nenabled = false\n\n" + maker.output());
  const fs::path socket = dir / "gaitd.sock";
  DaemonProcess daemon({"--fake", "--socket", socket.string(), "--params", params.string()},
                       testing::ProgramProcess::isolated_env(dir.path()));
  ASSERT_TRUE(daemon.wait_for("step=4 status=success")) << daemon.output();

  Connection states(socket);
  ASSERT_TRUE(states.connected());
  states.send(R"({"jsonrpc":"2.0","id":1,"method":"robot.enable","params":{"on":true}})");
  ASSERT_NE(states.read().find(R"("accepted":true)"), std::string::npos) << daemon.output();
  states.send(R"({"jsonrpc":"2.0","id":2,"method":"robot.subscribe","params":{}})");
  Mover mover(socket);

  // The next `count` states that `policy` drives, after `settle` more of them.
  auto next = [&](const std::string& policy, std::size_t settle, std::size_t count) {
    std::vector<State> taken;
    // A bound on what is read, so a robot that never gets there ends the test.
    for (std::size_t seen = 0; taken.size() < settle + count && seen < 50 * (settle + count);
         ++seen) {
      const std::string line = states.read();
      if (line.empty() || line.back() != '\n') break;  // the daemon went away
      if (auto state = state_of(line); state && state->policy == policy) taken.push_back(*state);
    }
    EXPECT_EQ(taken.size(), settle + count) << daemon.output();
    taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(std::min(settle, taken.size())));
    return taken;
  };

  // Not asked to move, the stand model holds the pose the home ramp reached.
  const std::vector<State> standing = next("stand", 10, 25);
  ASSERT_FALSE(standing.empty());
  const Joints home = standing.front().joints;
  EXPECT_LT(farthest_from(standing, home), 1e-6);
  EXPECT_NEAR(standing.back().x, standing.front().x, 1e-6);

  // How far the trunk goes along x in two cycles of steps, and how far the
  // hips twist: a turn twists them, a straight walk hardly does.
  struct Case {
    const char* name;
    double vx, vyaw;
    double dx_low, dx_high;
    double twist_low, twist_high;
  };
  const Case cases[] = {
      {"forward", 0.1, 0.0, 0.05, 0.5, 0.0, 0.02},
      {"back", -0.08, 0.0, -0.5, -0.04, 0.0, 0.02},
      {"turn left", 0.0, 0.6, -0.02, 0.02, 0.1, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mover.ask(c.vx, c.vyaw);
    // Once the command filter has caught up.
    const std::vector<State> walking = next("walk", 30, 70);
    ASSERT_FALSE(walking.empty());
    const double dx = walking.back().x - walking.front().x;
    EXPECT_GT(dx, c.dx_low);
    EXPECT_LT(dx, c.dx_high);
    EXPECT_LT(std::abs(walking.back().y - walking.front().y), 0.01);
    // Steps: each knee bends and straightens in turn, never far from Home.
    EXPECT_GT(spread(walking, LEFT_KNEE), 0.3);
    EXPECT_GT(spread(walking, RIGHT_KNEE), 0.3);
    EXPECT_LT(farthest_from(walking, home), 0.8);
    const double twist = std::min(spread(walking, LEFT_HIP_YAW), spread(walking, RIGHT_HIP_YAW));
    EXPECT_GE(twist, c.twist_low);
    EXPECT_LT(twist, c.twist_high);
  }

  // Stopped, it stands at Home again and goes nowhere.
  mover.ask(0.0, 0.0);
  const std::vector<State> stopped = next("stand", 25, 25);
  ASSERT_FALSE(stopped.empty());
  EXPECT_LT(farthest_from(stopped, home), 0.01);
  EXPECT_NEAR(stopped.back().x, stopped.front().x, 1e-6);

  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.output();
}

}  // namespace
