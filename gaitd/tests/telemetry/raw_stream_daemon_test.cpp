// The raw telemetry stream of the real gaitd program on its fake body, read
// frame by frame as a telemetry client reads it.
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <kinematics/model.hpp>
#include <testing/feetech_emulator.hpp>
#include <testing/feetech_robot.hpp>
#include <testing/raw_decoder.hpp>
#include <testing/temp_folder.hpp>
#include <zorl_control/body/battery_pack.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "daemon_process.hpp"
#include "server_test_peer.hpp"

namespace {

using gaitd::test::LineClient;
using gaitd_test::DaemonProcess;
using Keys = std::vector<std::string>;

constexpr const char* kBusStatus = R"({"jsonrpc":"2.0","id":1,"method":"robot.busStatus"})";
constexpr const char* kRawSubscribe = R"({"jsonrpc":"2.0","id":1,"method":"robot.rawSubscribe"})";
// Compared as exact text, so key order and spacing count. After this reply the connection carries
// binary frames instead of lines.
constexpr const char* kRawAccepted =
    R"({"jsonrpc":"2.0","id":1,"result":{"accepted":true,"api_version":40,"framing":"u32le","schema":"z17.raw.v1"}})";

// Owns its body, so a frame stays usable after the buffer it was read into is gone.
struct Frame {
  std::uint8_t kind = 0;
  std::string body;
};

// Reads the four length bytes first, to learn how many more to ask for. Returns nothing when
// either read fails, which callers take as the end of the stream.
std::optional<Frame> read_frame(LineClient& client) {
  const auto length = client.read_bytes(4);
  if (!length) return std::nullopt;
  std::string framed = *length;
  std::uint32_t n = 0;
  // Goes from the last byte to the first: 02 01 00 00 gives 0x0102, or 258. Without the cast, a
  // byte from 80 up could be sign-extended and spoil the higher bits.
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(framed[i]);
  const auto payload = client.read_bytes(n);
  if (!payload) return std::nullopt;
  framed += *payload;
  // Cut by the shared reader, as a client would.
  const auto cut = testing::next_frame(framed);
  // The length worked out here and the one the shared reader finds must agree.
  EXPECT_TRUE(cut && *cut && (*cut)->size == framed.size());
  if (!cut || !*cut) return std::nullopt;
  return Frame{(*cut)->kind, std::string((*cut)->body)};
}

testing::RawValue decoded(const Frame& frame) {
  auto value = testing::decode_value(frame.body);
  EXPECT_TRUE(value.has_value()) << value.error().text;
  // After a failed decode the caller gets an empty value, so the test reports the failure instead
  // of reading an absent result.
  return value ? *value : testing::RawValue{};
}

const json::Value& at(const json::Value& v, std::string_view key) {
  // Static, so that the reference returned for a missing key stays valid. A found value is a
  // reference into v, which must outlive its use.
  static const json::Value kNull;
  const auto* found = v.is_object() ? v.as_object().find(key) : nullptr;
  // A missing key fails the test but lets it go on; the JSON is cut to 300 characters to keep the
  // message readable.
  EXPECT_NE(found, nullptr) << key << " in " << json::to_string(v).substr(0, 300);
  return found ? *found : kNull;
}

Keys text_keys(const json::Value& object) {
  Keys keys;
  for (const auto& [key, value] : object.as_object()) keys.push_back(key);
  return keys;
}

class RawStreamDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    // The socket, the parameters and the environment all use this test's own temporary folder.
    daemon_.emplace(std::vector<std::string>{"--fake", "--no-policy", "--socket", socket_.string(),
                                             "--params", params_.string()},
                    DaemonProcess::isolated_env(dir_.path()));
    // Waits for the program to report this step before a test connects; if that does not come, its
    // output is shown.
    ASSERT_TRUE(daemon_->wait_for("step=4 status=success")) << daemon_->output();
  }

  // Declared first because the two paths are built from it, and destroyed last, so the daemon is
  // gone before its folder.
  testing::TempFolder dir_{"gaitd-raw"};
  std::filesystem::path socket_ = dir_ / "gaitd.sock";
  std::filesystem::path params_ = dir_.write("gaitd.toml", "[audio]\nenabled = false\n");
  // Optional, so the program starts in SetUp, where ASSERT can be used.
  std::optional<DaemonProcess> daemon_;
};

TEST_F(RawStreamDaemon, StreamsMetadataThenEveryCycleAndHealth) {
  LineClient client(socket_);
  ASSERT_EQ(client.call(kRawSubscribe), kRawAccepted);

  const auto first = read_frame(client);
  ASSERT_TRUE(first);
  // Metadata must come before any other record, as it describes what follows.
  ASSERT_EQ(first->kind, 1);
  const auto metadata = json::parse(first->body);
  ASSERT_TRUE(metadata.has_value()) << first->body.substr(0, 200);
  EXPECT_EQ(text_keys(*metadata),
            (Keys{"calibration", "capabilities", "channels", "kinematics", "model", "schema"}));
  const auto& m = metadata->as_object();
  EXPECT_TRUE(m.find("calibration")->is_null());
  EXPECT_EQ(json::to_string(*m.find("channels")), R"({"bus":{},"state":{}})");
  EXPECT_EQ(json::to_string(*m.find("capabilities")),
            R"({"accepted":true,"unavailable":"no policy configured; holding the startup pose"})");
  const auto& kinematics = m.find("kinematics")->as_object();
  EXPECT_EQ(kinematics.find("schema")->as_string(), "z17.kinematics.v1");
  EXPECT_EQ(json::to_string(*kinematics.find("sensor_in_cv2")), "[0.5,0.5,-0.5,0.5]");
  EXPECT_EQ(json::to_string(*kinematics.find("site_to_cv2")), "[0.5,-0.5,0.5,-0.5]");

  std::vector<std::uint64_t> cycles;
  std::vector<testing::RawValue> health;
  std::size_t records_before_health = 0;
  // The loop's first battery reading may come after the first health record.
  const auto has_battery = [](const testing::RawValue& record) {
    return record.find("health")->find("battery") != nullptr;
  };
  // Needs 50 cycles and a health record with a battery, but gives up on the battery after three
  // health records. The ASSERT on it further down then fails, instead of the loop running on.
  while (cycles.size() < 50 || health.empty() ||
         (!has_battery(health.back()) && health.size() < 3)) {
    const auto frame = read_frame(client);
    ASSERT_TRUE(frame) << "the stream ended";
    ASSERT_NE(frame->kind, 1) << "metadata again without a change";
    const auto value = decoded(*frame);
    if (frame->kind == 4) {
      health.push_back(value);
      continue;
    }
    ASSERT_EQ(frame->kind, 2);
    // The fake body has no bus, so a channel record holds the state alone.
    ASSERT_EQ(value.keys().size(), 1u);
    const auto& state = *value.find("state");
    // The fake body reports neither velocities nor currents; every body of
    // the model has its pose, last.
    EXPECT_EQ(state.keys(), (Keys{"t", "move", "head", "policy", "safety", "loop", "joints",
                                  "targets", "odom", "t_ns", "imu", "frames", "skeleton"}));
    EXPECT_EQ(std::get<testing::RawValue::Array>(state.find("skeleton")->data).size(),
              kinematics::embedded_model()->body_names().size());
    cycles.push_back(std::get<std::uint64_t>(state.find("t_ns")->data));
    // Counts state records up to the first health record, to judge below whether that one came at
    // once.
    if (health.empty()) ++records_before_health;
  }
  // One pass sends the first state record and the first health record.
  EXPECT_LE(records_before_health, 1u);
  // Looks for a neighbouring pair whose earlier timestamp is not smaller. Finding none means the
  // times rise strictly, so no cycle was sent twice or out of order.
  EXPECT_TRUE(std::ranges::adjacent_find(cycles, std::greater_equal<>()) == cycles.end());

  EXPECT_EQ(health.front().keys(), (Keys{"health", "system", "capabilities"}));
  // The last record is used because the loop waited for that one to have a battery.
  const auto& record = health.back();
  const auto& h = *record.find("health");
  EXPECT_EQ(h.find("healthy")->data, (testing::RawValue{true}.data));
  EXPECT_EQ(h.find("degraded"), nullptr);
  EXPECT_EQ(h.find("reason"), nullptr);
  ASSERT_NE(h.find("battery"), nullptr);
  // The fake pack is half charged, and the published charge says exactly that.
  EXPECT_EQ(std::get<double>(h.find("battery")->find("volts")->data),
            zorl_control::io::pack_half_v);
  EXPECT_EQ(std::get<double>(h.find("battery")->find("percent")->data), 50.0);
  EXPECT_NE(h.find("bus")->find("imu"), nullptr);
  EXPECT_EQ(record.find("capabilities")->keys(),
            (Keys{"accepted", "walk", "stand", "unavailable", "sitstand", "ground_pick"}));
}

TEST_F(RawStreamDaemon, AfterEveryoneLeftTheHealthRecordComesAtOnce) {
  {
    // The inner block closes this connection at its end. Reading one frame first makes sure that
    // streaming had begun.
    LineClient client(socket_);
    ASSERT_EQ(client.call(kRawSubscribe), kRawAccepted);
    ASSERT_TRUE(read_frame(client));
  }
  // The task notices the empty channel on its next tick (20 ms); a subscriber
  // that comes before that finds it still streaming. Each try leaves it
  // longer to notice, so a loaded machine gets its chance.
  bool at_once = false;
  for (int attempt = 0; attempt < 4 && !at_once; ++attempt) {
    // Waits 100, 200, 400 and then 800 ms. The client of a failed try is closed at the end of its
    // pass, so the next wait begins without a subscriber.
    std::this_thread::sleep_for(std::chrono::milliseconds(100) * (1 << attempt));
    LineClient client(socket_);
    ASSERT_EQ(client.call(kRawSubscribe), kRawAccepted);
    std::size_t records = 0;
    while (auto frame = read_frame(client)) {
      if (frame->kind == 4) break;
      // Metadata is skipped, so only channel records ahead of the health record count.
      if (frame->kind == 2) ++records;
    }
    // A stream that has started afresh sends at most one state record before health. More of them
    // mean it was still running from the previous subscriber, and the test tries again.
    at_once = records <= 1;
  }
  EXPECT_TRUE(at_once);
}

// The program in motion mode on the native bus, the robot emulated behind a
// pseudo-terminal, without a policy.
class NativeBusDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    // The emulated robot is set upright before the program starts and can read its IMU.
    testing::stand_imu_upright(emulator_);
    // Written before the parameters, which contain its path.
    const auto calibration =
        dir_.write("calibration.toml", testing::commissioned_calibration_text());
    const auto params = dir_.write("gaitd.toml",
                                   "[audio]\nenabled = false\n\n[bus]\nprotocol = \"feetech\"\n"
                                   "feetech_calibration = \"" +
                                       calibration.string() + "\"\n");
    daemon_.emplace(std::vector<std::string>{"--no-policy", "--port", emulator_.path(), "--socket",
                                             socket_.string(), "--params", params.string()},
                    DaemonProcess::isolated_env(dir_.path()));
    ASSERT_TRUE(daemon_->wait_for("step=4 status=success")) << daemon_->output();
  }

  // Declared before the daemon and so destroyed after it: the port stays in place until the
  // program has ended.
  testing::FeetechEmulator emulator_;
  testing::TempFolder dir_{"gaitd-native"};
  std::filesystem::path socket_ = dir_ / "gaitd.sock";
  std::optional<DaemonProcess> daemon_;
};

TEST_F(NativeBusDaemon, AnswersTheBusStatusInMotionModeAndStreamsTheBusChannel) {
  LineClient client(socket_);
  const auto reply = json::parse(client.call(kBusStatus));
  ASSERT_TRUE(reply.has_value());
  // A reference into the reply, which is therefore kept in a local for the whole test.
  const json::Value& status = at(*reply, "result");
  EXPECT_EQ(at(status, "build").as_string(), "1fa8438-feetech-ft6-control.43");
  EXPECT_EQ(at(status, "mode").as_string(), "motion");
  EXPECT_EQ(at(status, "phase").as_string(), "control");
  EXPECT_EQ(at(status, "port").as_string(), emulator_.path());
  EXPECT_FALSE(at(status, "torque_off_pending").as_bool());
  EXPECT_TRUE(at(status, "loaded_models").is_null());
  const auto& native = at(status, "native");
  EXPECT_EQ(at(native, "backend").as_string(), "feetech_ft6");
  EXPECT_FALSE(at(native, "torque_enabled").as_bool());
  // The control status's rows, not the calibration's list of joints.
  const auto& joints = at(native, "joints").as_array();
  // Must hold before the first row is read. The 19 fields identify these as control status rows.
  ASSERT_EQ(joints.size(), 15u);
  EXPECT_EQ(joints[0].as_object().size(), 19u);
  const auto& zo1910 = at(native, "zo1910");
  EXPECT_FALSE(at(zo1910, "temporary_gains_applied").as_bool());
  EXPECT_FALSE(at(zo1910, "restore_pending").as_bool());
  EXPECT_EQ(at(zo1910, "profile").as_string(), "zo1910-selftrained");
  EXPECT_EQ(at(zo1910, "model_source").as_string(), "deployment_contract_disk");
  EXPECT_EQ(json::to_string(at(zo1910, "skills")), R"({"getup":false,"pick":false})");

  // A second connection, since the first one is used for plain requests and replies.
  LineClient raw(socket_);
  ASSERT_EQ(raw.call(kRawSubscribe), kRawAccepted);
  const auto first = read_frame(raw);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->kind, 1);
  const auto metadata = json::parse(first->body);
  ASSERT_TRUE(metadata.has_value());
  const auto& bus = at(at(*metadata, "channels"), "bus");
  EXPECT_EQ(at(bus, "port").as_string(), emulator_.path());
  EXPECT_EQ(at(at(bus, "native"), "backend").as_string(), "feetech_ft6");
  // The status above has this field under "native" but the metadata does not, so a client cannot
  // learn the torque state from the metadata.
  EXPECT_FALSE(at(bus, "native").as_object().contains("torque_enabled"));
  for (;;) {
    const auto frame = read_frame(raw);
    ASSERT_TRUE(frame) << "the stream ended";
    // Other records may come first and are passed over; one channel record is enough.
    if (frame->kind != 2) continue;
    const auto record = decoded(*frame);
    // On the native bus the record has both parts, where the fake body sends the state alone.
    EXPECT_EQ(record.keys(), (Keys{"state", "bus"}));
    EXPECT_EQ(record.find("bus")->keys().size(), 27u);
    break;
  }
}

}  // namespace
