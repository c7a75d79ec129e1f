// Two gaitd programs on the fake body, linked by a relay, sing together.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "chorale_relay.hpp"
#include "daemon_process.hpp"
#include "sound/fake_aplay.hpp"
#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd_test::DaemonProcess;

// One reply line to one request on a connection of its own.
std::string call(const fs::path& socket, const std::string& request) {
  const int fd = gaitd_test::connect_to(socket);
  if (fd < 0) return "cannot connect";
  testing::write_all(fd, request + "\n");
  // The connection is dropped after one line, so whatever the daemon might send later is not seen
  // here.
  std::string reply = testing::read_line(fd);
  ::close(fd);
  return reply;
}

// A daemon with a folder, sound bank, seed and settings of its own. It is held in an optional so
// that it starts after the files it is pointed at have been written.
struct Robot {
  Robot(const testing::TempFolder& dir, const std::string& name, std::uint32_t seed)
      : socket(dir / name / "gaitd.sock") {
    dir.write(name + "/bank/greet/a.wav", "clip");
    dir.write(name + "/bank/.seed", std::to_string(seed));
    const auto params = dir.write(
        name + "/gaitd.toml", "[audio]\nenabled = true\ngreet = false\nbank = \"" +
                                  (dir / name / "bank").string() +
                                  "\"\n\n[policy]\nenabled = false\n\n[chorale]\naccept = true\n");
    daemon.emplace(std::vector<std::string>{"--fake", "--socket", socket.string(), "--params",
                                            params.string()},
                   DaemonProcess::isolated_env(dir / name));
  }
  // The field of the daemon's first log line holding `message`.
  std::string field(const std::string& message, const std::string& key) const {
    const auto lines = daemon->lines_with({message});
    if (lines.empty()) return "";
    std::smatch match;
    // The value runs up to the next white space. A missing log line or key gives an empty string.
    const std::regex pattern(key + "=(\\S+)");
    return std::regex_search(lines[0], match, pattern) ? match[1].str() : "";
  }

  fs::path socket;
  std::optional<DaemonProcess> daemon;
};

TEST(ChoraleTwoRobots, TheLowerIdConductsAndTheTwoSingBassAndSoprano) {
  gaitd::sound::testing_peer::FakeAplay aplay;
  testing::TempFolder dir("chorale-robots");
  // 0x1000 << 16 is 0x10000000, and the ids expected from the two seeds are 0x1000 = 4096 and
  // 0x2000 = 8192, checked below. The robot called low must get the smaller id, since that decides
  // who conducts.
  Robot low(dir, "low", 0x1000u << 16);
  Robot high(dir, "high", 0x2000u << 16);
  // The relay connects once and does not retry, so both sockets must be served before it is built.
  for (Robot* robot : {&low, &high}) {
    ASSERT_TRUE(robot->daemon->wait_for("serving robot IPC")) << robot->daemon->output();
    ASSERT_TRUE(robot->daemon->wait_for("chorale: this robot will sing with others"))
        << robot->daemon->output();
  }
  // Declared after the robots, the relay is destroyed before them, so its threads are joined while
  // the daemons still exist. It also stands before either robot is told to sing, so early beacons
  // are carried too.
  gaitd_test::ChoraleRelay relay({low.socket, high.socket});
  for (Robot* robot : {&low, &high}) {
    EXPECT_NE(call(robot->socket,
                   R"({"jsonrpc":"2.0","id":1,"method":"robot.chorale","params":{"active":true}})")
                  .find(R"("accepted":true)"),
              std::string::npos);
  }
  ASSERT_TRUE(low.daemon->wait_for("chorale: conducting")) << low.daemon->output();
  ASSERT_TRUE(high.daemon->wait_for("chorale: joining")) << high.daemon->output();
  // Looked at after high has logged that it joins, so an earlier claim to conduct would already be
  // in its output.
  EXPECT_TRUE(high.daemon->lines_with({"chorale: conducting"}).empty());
  ASSERT_TRUE(low.daemon->wait_for("chorale: singing")) << low.daemon->output();
  ASSERT_TRUE(high.daemon->wait_for("chorale: singing")) << high.daemon->output();

  EXPECT_EQ(low.field("chorale: listening", "id"), "4096");
  EXPECT_EQ(high.field("chorale: listening", "id"), "8192");
  // The ids settle who conducts, not who sings lower, so the expected parts are worked out from
  // the logged registers. On an empty field std::stoi throws, which fails the test.
  const int low_register = std::stoi(low.field("chorale: listening", "register"));
  const int high_register = std::stoi(high.field("chorale: listening", "register"));
  // With equal registers the parts would not follow from voice height, and the comparison below
  // would mean nothing.
  ASSERT_NE(low_register, high_register);
  const bool low_sings_lower = low_register < high_register;
  EXPECT_EQ(low.field("chorale: singing", "part"), low_sings_lower ? "bass" : "soprano");
  EXPECT_EQ(high.field("chorale: singing", "part"), low_sings_lower ? "soprano" : "bass");
  EXPECT_EQ(low.field("chorale: singing", "piece"), high.field("chorale: singing", "piece"));
}

}  // namespace
