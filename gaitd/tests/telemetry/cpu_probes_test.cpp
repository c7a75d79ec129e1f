// The CPU temperature and throttle probes over fixture sysfs trees.
#include "gaitd/telemetry/cpu_probes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/allocation_count.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::telemetry_system {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Names are relative to the temporary root, which stands in for the root of the file system.
void write_all(const testing::TempFolder& root, const Files& files) {
  for (const auto& [name, text] : files) root.write(name, text);
}

std::string zone(int n) {
  return "sys/class/thermal/thermal_zone" + std::to_string(n) + "/temp";
}

// Zone files hold thousandths of a degree, so "61000" reads as 61.0. Zones at or below zero and
// zones whose text is not a usable number are skipped, and if none is left the result is empty and
// not 0.
TEST(CpuTemp, TheHottestZoneAboveZero) {
  const struct {
    const char* name;
    std::vector<std::string> temps;
    std::optional<double> want;
  } cases[] = {
      {"45000, 0 and 61000", {"45000\n", "0\n", "61000\n"}, 61.0},
      {"negative and text ignored", {"-5000\n", "warm\n", "51250"}, 51.25},
      {"only unusable zones", {"-5000\n", "warm\n", "nan\n"}, std::nullopt},
      {"no zone", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for every case, so that zones from an earlier, longer case cannot leak into the
    // next.
    testing::TempFolder root("cpu-temp");
    for (std::size_t i = 0; i < c.temps.size(); ++i)
      root.write(zone(static_cast<int>(i)), c.temps[i]);
    // Neither a short name nor a cooling device counts.
    write_all(root, {{"sys/class/thermal/thermal_zon/temp", "99000"},
                     {"sys/class/thermal/cooling_device0/temp", "99000"}});
    // The two decoys hold 99000, hotter than any real zone here, so a loose match on the directory
    // name would win and be noticed.
    EXPECT_EQ(read_cpu_temp(root.path()), c.want) << c.name;
  }
  // A root that does not exist gives an empty result and no exception.
  EXPECT_EQ(read_cpu_temp("/nonexistent/system-root"), std::nullopt);
}

const std::string kPolicies = "sys/devices/system/cpu/cpufreq/";
const std::string kThermal = "sys/class/thermal/";

// The frequencies are passed as text and not as numbers, so that cases can include line ends,
// signs and malformed values.
Files policy(const std::string& name, const std::string& scaling, const std::string& cpuinfo) {
  return {{kPolicies + name + "/scaling_max_freq", scaling},
          {kPolicies + name + "/cpuinfo_max_freq", cpuinfo}};
}

Files cooling(const std::string& name, const std::string& type, const std::string& cur,
              const std::string& max) {
  return {{kThermal + name + "/type", type},
          {kThermal + name + "/cur_state", cur},
          {kThermal + name + "/max_state", max}};
}

// Lets a case combine policies and cooling devices into one flat list of files.
Files joined(std::initializer_list<Files> parts) {
  Files all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The frequency pair comes from the policy with the lowest share of its maximum: 1200000 of
// 1800000 beats an uncapped 1800000 of 1800000. The level comes from the cpufreq cooler with the
// highest share engaged, so 3 of 4 beats 2 of 4. The "Processor" device at 10 of 10 is ignored for
// its type, and the cooler with a maximum of 0 does not count either.
TEST(CpuThrottle, MostCappedPolicyAndMostEngagedCpufreqCooling) {
  const struct {
    const char* name;
    Files files;
    // Empty when no policy is usable, even with a cooler at 4 of 4, as in the last case. There the
    // policies fail in turn through a zero maximum, a maximum that is text, a directory name that
    // does not match, and a missing maximum file.
    std::optional<CpuThrottle> want;
  } cases[] = {
      {"the more capped policy, no cooling",
       joined({policy("policy0", "1200000\n", "1800000\n"),
               policy("policy4", "1800000\n", "1800000\n")}),
       CpuThrottle{.level = 0, .max_level = 0, .khz = 1200000, .max_khz = 1800000}},
      {"cpufreq coolers, the most engaged wins",
       joined({policy("policy0", "1800000", "1800000"),
               cooling("cooling_device0", "cpufreq-cpu0\n", "2\n", "4\n"),
               cooling("cooling_device1", "thermal-cpufreq-1\n", "3\n", "4\n"),
               cooling("cooling_device2", "Processor\n", "10\n", "10\n"),
               cooling("cooling_device3", "cpufreq-cpu4\n", "1\n", "0\n")}),
       CpuThrottle{.level = 3, .max_level = 4, .khz = 1800000, .max_khz = 1800000}},
      {"unusable policies only, cooler engaged",
       joined({policy("policy0", "1200000", "0"),
               policy("policy1", "+1200000", "fast"),
               policy("polic0", "1", "2"),
               {{kPolicies + "policy2/scaling_max_freq", "1"}},
               cooling("cooling_device0", "cpufreq-cpu0", "4", "4")}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    testing::TempFolder root("cpu-throttle");
    write_all(root, c.files);
    EXPECT_EQ(read_cpu_throttle(root.path()), c.want) << c.name;
  }
}

// A leading plus sign and surrounding blanks are part of an acceptable number, so " +600000 " with
// its line end reads as 600000. In the table above, the policy with a plus sign is unusable
// because of its maximum, "fast".
TEST(CpuThrottle, PlusSignAndWhiteSpaceAreAccepted) {
  testing::TempFolder root("cpu-throttle");
  write_all(root, policy("policy0", " +600000 \n", "1200000"));
  EXPECT_EQ(read_cpu_throttle(root.path()),
            (CpuThrottle{.level = 0, .max_level = 0, .khz = 600000, .max_khz = 1200000}));
}

// The control thread runs both once a second, and a tick allocates nothing.
TEST(CpuProbes, AllocateNothing) {
  // The tree has two zones, two policies and a cooler, so both probes do their full search while
  // being counted.
  testing::TempFolder root("cpu-probes");
  write_all(root, joined({{{zone(0), "45000\n"}, {zone(1), "61000\n"}},
                          policy("policy0", "1200000\n", "1800000\n"),
                          policy("policy4", "1800000\n", "1800000\n"),
                          cooling("cooling_device0", "cpufreq-cpu0\n", "2\n", "4\n")}));
  // The path is made before the counter, so that building it is not charged to the probes.
  const std::filesystem::path at = root.path();
  const testing::AllocationCount count;
  const auto temp = read_cpu_temp(at);
  const auto throttle = read_cpu_throttle(at);
  // Checked before the results are compared, and for this thread alone. The values are checked as
  // well, since a probe that gave up early would also allocate nothing.
  EXPECT_EQ(count.on_this_thread(), 0u);
  EXPECT_EQ(temp, 61.0);
  EXPECT_EQ(throttle,
            (CpuThrottle{.level = 2, .max_level = 4, .khz = 1200000, .max_khz = 1800000}));
}

}  // namespace
}  // namespace gaitd::telemetry_system
