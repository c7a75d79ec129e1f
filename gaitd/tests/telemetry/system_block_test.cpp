// The system telemetry block over fixture trees.
#include "gaitd/telemetry/system_block.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gaitd/telemetry/gamepads.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::telemetry_system {
namespace {

using namespace std::chrono_literals;

// Stands in for the machine: snapshot reads its sources below a temporary root instead of the real
// /proc, /sys, /run, /etc and /var, and takes both clocks from fields the tests set, so ages and
// intervals come out exact.
struct Fixture {
  testing::TempFolder root{"system-block"};
  // Lives as long as the fixture, so that one snapshot can be compared with the one before it for
  // the CPU load.
  CpuSample sample;
  zorl::Instant now{};
  // Read once and then kept, so a file time set relative to it gives the same age however slowly
  // the test runs.
  std::chrono::system_clock::time_point wall_now = std::chrono::system_clock::now();

  json::Value block() { return snapshot(sample, {root.path(), now, wall_now}); }
  // Takes a new snapshot and gives nullptr if the member is absent. The pointer leads into last_,
  // so the next call makes it dangle; use it before asking for another member.
  const json::Value* member(std::string_view name) {
    last_ = block();
    return last_.as_object().find(name);
  }

 private:
  json::Value last_;
};

// Without sources most members vanish, but the temperature stays as null, identities as an empty
// object and the pad settings as their defaults. The gamepad list is replaced by the error text of
// the folder that could not be opened.
TEST(SystemBlock, AnEmptyTreeGivesTheAlwaysPresentMembers) {
  Fixture f;
  EXPECT_EQ(json::to_string(f.block()),
            R"({"cpu_temp_c":null,"identities":{},"pad_settings":{"head_rad":2.5,)"
            R"("mouth_percent":100.0},"real_gamepads_error":"No such file or directory"})");
}

TEST(SystemBlock, HostMemoryAndLoad) {
  Fixture f;
  f.root.write("proc/sys/kernel/hostname", "robot\n");
  f.root.write("proc/sys/kernel/random/boot_id", "  5c1f-77  \n");
  f.root.write("proc/uptime", "1234.50 4000.00\n");
  // Values are kB and come out in bytes: 3920412 * 1024 = 4014501888. The first MemAvailable line
  // does not parse and is passed over, so the later one counts, its plus sign accepted: 2048 *
  // 1024. A line without a colon does no harm.
  f.root.write("proc/meminfo",
               "MemTotal:        3920412 kB\nMemFree: 1 kB\nMemAvailable: x kB\n"
               "MemAvailable:   +2048 kB\nBroken line\n");
  f.root.write("proc/loadavg", "0.50 0.25 0.10 1/123 4567\n");
  // The zones hold thousandths of a degree, so 51250 becomes 51.25. The third zone's text is no
  // number and must not spoil the result.
  f.root.write("sys/class/thermal/thermal_zone0/temp", "45000\n");
  f.root.write("sys/class/thermal/thermal_zone1/temp", "51250\n");
  f.root.write("sys/class/thermal/thermal_zone2/temp", "hot\n");
  const auto block = f.block();
  const auto& o = block.as_object();
  EXPECT_EQ(o.find("hostname")->as_string(), "robot");
  EXPECT_EQ(o.find("boot_id")->as_string(), "5c1f-77");
  EXPECT_EQ(o.find("uptime_s")->as_float(), 1234.5);
  EXPECT_EQ(o.find("memory_total")->as_unsigned(), 4014501888u);
  EXPECT_EQ(o.find("memory_available")->as_unsigned(), 2048u * 1024u);
  EXPECT_EQ(json::to_string(*o.find("load_average")), "[0.5,0.25,0.1]");
  EXPECT_EQ(o.find("cpu_temp_c")->as_float(), 51.25);
}

// Each source fails in its own way and costs only its own member: a host name of 5000 bytes is
// over the size limit, an uptime of inf is not finite, and the load average has two numbers where
// three are needed.
TEST(SystemBlock, SourcesThatAreTooLargeOrMalformedAreLeftOut) {
  Fixture f;
  f.root.write("proc/sys/kernel/hostname", std::string(5000, 'h'));
  f.root.write("proc/uptime", "inf 1\n");
  // In bytes this is 2^54 * 2^10 = 2^64, one more than a 64-bit unsigned integer can hold, so the
  // member is dropped instead of wrapping round to 0.
  f.root.write("proc/meminfo", "MemTotal: 18014398509481984 kB\n");  // 2^54
  f.root.write("proc/loadavg", "0.5 0.25\n");
  for (const char* name : {"hostname", "uptime_s", "memory_total", "load_average"}) {
    EXPECT_EQ(f.member(name), nullptr) << name;
  }
}

// The percentage is the share of the growth in total time that was not idle. From the first line
// to the second the total goes from 1000 to 1150 and idle from 800 to 850, so 100 of 150 were
// busy: 66.67. The first snapshot has nothing to compare with, and a sample 11 s old is too old to
// use, though the new one still replaces it.
TEST(SystemBlock, CpuPercentAgainstThePreviousSample) {
  Fixture f;
  const struct {
    zorl::Duration after;
    const char* stat;
    std::optional<double> want;
  } steps[] = {
      {0s, "cpu 100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4 5\n", std::nullopt},
      {2s, "cpu 150 0 150 850 0 0 0 0 0 0\n", 66.67},
      {11s, "cpu 200 0 200 900 0 0 0 0 0 0\n", std::nullopt},
      // Bad lines keep the sample: the next good one is compared with it.
      {1s, "cpu 300 0 300 950\n", std::nullopt},
      {1s, "cpu 300 0 300 950 x 0\n", std::nullopt},
      {1s, "cpux 300 0 300 950 0 0\n", std::nullopt},
      {1s, "cpu 250 0 250 950 0 0 0 0 0 0\n", 66.67},
      // Idle going back gives nothing, but replaces the sample.
      {1s, "cpu 300 0 300 800 0\n", std::nullopt},
      {1s, "cpu 300 0 300 900 0\n", 0.0},
      // Exactly 10 s still counts.
      {10s, "cpu 400 0 300 900 0\n", 100.0},
  };
  // The steps build on one another through the fixture's sample, so their order matters. After the
  // three bad lines the next good one is compared with the sample from 4 s before: total 1300 to
  // 1450, idle 900 to 950.
  for (const auto& step : steps) {
    f.now += step.after;
    f.root.write("proc/stat", step.stat);
    // Asked once per step, because a good line also becomes the new sample; a second call would
    // compare the line with itself.
    const auto* percent = f.member("cpu_percent");
    if (step.want) {
      ASSERT_NE(percent, nullptr) << step.stat;
      // The table rounds to two decimals, and 66.67 is about 0.0033 away from two thirds.
      EXPECT_NEAR(percent->as_number(), *step.want, 0.005) << step.stat;
    } else {
      EXPECT_EQ(percent, nullptr) << step.stat;
    }
  }
}

// The names in identities come from the folders under run. A valid JSON value of another kind,
// such as joyd's array, is passed on, while text that does not parse leaves its service out.
TEST(SystemBlock, IdentitiesAndCameraPassedOnAsTheyAre) {
  Fixture f;
  f.root.write("run/gaitd/identity.json", R"({"service":"gaitd","pid":12})");
  f.root.write("run/joyd/identity.json", "[1, 2]");
  f.root.write("run/visord/identity.json", "{not json");
  f.root.write("run/visord/camera.json", R"({"fps": 30})");
  const auto camera = f.root / "run/visord/camera.json";
  // Sets the file's age by hand: 1500 ms before the wall time given to the snapshot.
  std::filesystem::last_write_time(camera, std::chrono::file_clock::from_sys(f.wall_now - 1500ms));
  const auto block = f.block();
  const auto& o = block.as_object();
  EXPECT_EQ(json::to_string(*o.find("identities")),
            R"({"gaitd":{"pid":12,"service":"gaitd"},"joyd":[1,2]})");
  EXPECT_EQ(json::to_string(*o.find("camera")), R"({"fps":30})");
  EXPECT_EQ(o.find("camera_age_ms")->as_unsigned(), 1500u);

  // A file time in the future, as after a clock change, gives age 0; a plain unsigned conversion
  // of the negative difference would give a huge number.
  std::filesystem::last_write_time(camera, std::chrono::file_clock::from_sys(f.wall_now + 1h));
  EXPECT_EQ(f.member("camera_age_ms")->as_unsigned(), 0u);

  // Unlike an identity, the camera has to be an object. When it is not, the age goes with it,
  // though the file is there and has a time.
  f.root.write("run/visord/camera.json", "[1]");
  EXPECT_EQ(f.member("camera"), nullptr);
  EXPECT_EQ(f.member("camera_age_ms"), nullptr);
}

// The bitmap is hexadecimal words of 64 bits with the lowest word last. Bit 304 is 4 * 64 + 48, so
// it is bit 48 of the fifth word from the right, and 7fdb000000000000 has it set but not bit 47,
// which is 303. A bit beyond the words given is clear, and so is one in a word that does not
// parse, such as zz or 0x1.
TEST(Gamepads, BitsOfACapabilityBitmap) {
  const struct {
    const char* bitmap;
    std::size_t bit;
    bool set;
  } cases[] = {
      {"7fdb000000000000 0 0 0 0\n", 304, true},
      {"7fdb000000000000 0 0 0 0", 303, false},
      {"0", 304, false},
      {"3", 0, true},
      {"3", 1, true},
      {"3", 2, false},
      {"+1 0", 64, true},
      {"A 0", 65, true},
      {"zz 1", 64, false},
      {"1 0x1", 0, false},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bitmap_has_bit(c.bitmap, c.bit), c.set) << c.bitmap << " bit " << c.bit;
  }
}

TEST(Gamepads, PhysicalPadsInEventNodeOrder) {
  Fixture f;
  // Writes the three files of one input node; the cases below differ from an accepted pad in one
  // of them or in the node's name.
  const auto device = [&](const std::string& node, const std::string& name, const std::string& keys,
                          const std::string& abs) {
    const std::string at = "sys/class/input/" + node + "/device/";
    f.root.write(at + "name", name);
    f.root.write(at + "capabilities/key", keys);
    f.root.write(at + "capabilities/abs", abs);
  };
  const std::string pad_keys = "7fdb000000000000 0 0 0 0\n";
  device("event2", "Pad Two\n", pad_keys, "3\n");
  device("event10", " Pad Ten \n", pad_keys, "3\n");
  device("event3", "Keyboard\n", "0\n", "3\n");
  // Keys and axes are those of an accepted pad, so the name alone keeps this one out.
  device("event4", "Quillet Z17 Web Xbox\n", pad_keys, "3\n");
  // Axis bitmap 1 has bit 0 but not bit 1; a pad needs both, as in 3.
  device("event5", "No axes\n", pad_keys, "1\n");
  // This node and the next have a pad's files, but their names are not event followed by a number.
  device("mouse0", "Pad Mouse\n", pad_keys, "3\n");
  device("event", "Pad Bare\n", pad_keys, "3\n");
  // Without capability files the node is passed over, and the list is still given instead of an
  // error.
  f.root.write("sys/class/input/event6/device/name", "Half a pad\n");
  // The order is that of the names as text, so event10 comes before event2. Spaces and line ends
  // around the device names are trimmed.
  EXPECT_EQ(json::to_string(*f.member("real_gamepads")),
            R"([{"event":"event10","name":"Pad Ten"},{"event":"event2","name":"Pad Two"}])");
}

// A snapshot has either pad_settings or pad_settings_error. A missing file means the defaults, but
// a file that is present and bad is reported, not covered up by them. Integers come out as floats
// and unknown members such as x are dropped.
TEST(PadSettings, PersistedSettingsOrWhyNot) {
  const char* kEtc = "etc/robot/feetech-ft5/pad-settings.json";
  const char* kVarLib = "var/lib/robot/feetech-ft5/r5/pad-settings.json";
  // The mouth may be 0 and 100 but not 101. The head value is no plain range: 0.5, 1 and 2.5 are
  // accepted, yet 2, which lies between them, is refused.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;
    std::string want;
  } cases[] = {
      {"passed on",
       {{kEtc, R"({"mouth_percent": 55, "head_rad": 1, "x": 0})"}},
       R"("pad_settings":{"head_rad":1.0,"mouth_percent":55.0})"},
      {"/etc before /var/lib",
       {{kEtc, R"({"mouth_percent": 0, "head_rad": 0.5})"},
        {kVarLib, R"({"mouth_percent": 10, "head_rad": 1})"}},
       R"("pad_settings":{"head_rad":0.5,"mouth_percent":0.0})"},
      {"/var/lib alone",
       {{kVarLib, R"({"mouth_percent": 100, "head_rad": 2.5})"}},
       R"("pad_settings":{"head_rad":2.5,"mouth_percent":100.0})"},
      {"head_rad 2",
       {{kEtc, R"({"mouth_percent": 55, "head_rad": 2})"}},
       R"("pad_settings_error":"invalid persisted pad settings")"},
      {"mouth 101",
       {{kEtc, R"({"mouth_percent": 101, "head_rad": 1})"}},
       R"("pad_settings_error":"invalid persisted pad settings")"},
      {"not an object",
       {{kEtc, "[55, 1]"}},
       R"("pad_settings_error":"invalid persisted pad settings")"},
      {"too large",
       {{kEtc, std::string(4097, ' ')}},
       R"("pad_settings_error":"source exceeds size limit")"},
      {"no file", {}, R"("pad_settings":{"head_rad":2.5,"mouth_percent":100.0})"},
  };
  for (const auto& c : cases) {
    Fixture f;
    for (const auto& [name, text] : c.files) f.root.write(name, text);
    const std::string text = json::to_string(f.block());
    // Looks for the wanted piece in the whole text, which works because the JSON is compact and
    // its names are sorted.
    EXPECT_NE(text.find(c.want), std::string::npos) << c.name << ": " << text;
  }
  // Cut-off JSON puts the parser's own message in the error, so the test asks only that there is
  // one.
  Fixture broken;
  broken.root.write(kEtc, "{");
  const auto* error = broken.member("pad_settings_error");
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->as_string().empty());
  EXPECT_EQ(broken.member("pad_settings"), nullptr);
}

}  // namespace
}  // namespace gaitd::telemetry_system
