/*
 * Checks how device_info builds its texts from registry values and environment variables, and how
 * the device_info command answers with them. The fixture pairs a replaceable fake registry with a
 * map that plays the environment, and device_info reads both afresh on each call. The tests
 * therefore set values, ask, clear and go on to the next case. Two tests concern the architecture:
 * one maps machine names onto labels, the other changes the real process environment and restores
 * it.
 */
#include "corvane/shell/device_info.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <map>

#include "corvane/platform/fake/services.hpp"
#include "corvane/platform/registry_keys.hpp"
#include "corvane/testing/harness.hpp"

namespace corvane::shell {
namespace {

namespace keys = platform::registry_keys;

struct DeviceInfo : ::testing::Test {
  void set(std::string_view key, std::string_view name, std::string value) {
    registry->set_machine_string(std::string(key), std::string(name), std::move(value));
  }
  void clear() { registry = std::make_unique<platform::fake::FakeRegistry>(); }
  // An empty argument leaves its value unset, while a blank one such as "  " is stored, so the
  // cases can tell a missing value from a blank one.
  void set_version(std::string edition, std::string version, std::string build) {
    clear();
    if (!edition.empty()) set(keys::current_version_key, keys::product_name, edition);
    if (!version.empty()) set(keys::current_version_key, keys::display_version, version);
    if (!build.empty()) set(keys::current_version_key, keys::current_build, build);
  }
  nlohmann::ordered_json info() {
    // The registry pointer is followed at call time, so a registry replaced by clear() is the one
    // that gets read.
    return device_info(*registry, [this](const std::string& name) -> std::optional<std::string> {
      const auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    });
  }
  std::unique_ptr<platform::fake::FakeRegistry> registry =
      std::make_unique<platform::fake::FakeRegistry>();
  std::map<std::string, std::string> environment;
};

TEST_F(DeviceInfo, TheSystemTextNamesWindows11FromItsFirstBuildOn) {
  struct Case {
    std::string edition, version, build, os;
  };
  // The switch lies between 21999 and 22000. A single plus sign is accepted, but "22000.1",
  // "-22000", "++22000" and 4294967296, one past the largest unsigned 32-bit number, do not count
  // as such a build and leave "Windows 10" alone. Each "Windows 10" in the edition is replaced, an
  // edition without one stays as it is, and a missing or blank edition gives "Windows".
  const Case cases[] = {
      {"Windows 10 Pro", "23H2", "22631", "Windows 11 Pro 23H2（内部版本 22631）"},
      {"Windows 10 Pro", "22H2", "19045", "Windows 10 Pro 22H2（内部版本 19045）"},
      {"Windows 10 Home", "", "22000", "Windows 11 Home（内部版本 22000）"},
      {"Windows 10 Home", "", "21999", "Windows 10 Home（内部版本 21999）"},
      {"Windows 10 Home", "", "+22000", "Windows 11 Home（内部版本 +22000）"},
      {"Windows 10 Home", "", "22000.1", "Windows 10 Home（内部版本 22000.1）"},
      {"Windows 10 Home", "", "-22000", "Windows 10 Home（内部版本 -22000）"},
      {"Windows 10 Home", "", "4294967296", "Windows 10 Home（内部版本 4294967296）"},
      {"Windows 10 Home", "", "++22000", "Windows 10 Home（内部版本 ++22000）"},
      {"Windows 10 Home", "", " 22631\t", "Windows 11 Home（内部版本 22631）"},  // trimmed first
      {"Windows Server 2022", "", "26100", "Windows Server 2022（内部版本 26100）"},
      {"Windows 10 Pro for Windows 10 Workstations", "", "22000",
       "Windows 11 Pro for Windows 11 Workstations（内部版本 22000）"},
      {"", "", "22631", "Windows（内部版本 22631）"},
      {"", "", "", "Windows"},
      {"  ", "\u3000", "", "Windows"},
  };
  for (const auto& c : cases) {
    set_version(c.edition, c.version, c.build);
    EXPECT_EQ(info()["os"], c.os) << c.edition << " / " << c.build;
  }
}

TEST_F(DeviceInfo, TheProcessorCarriesItsArchitectureLabelWhenTheEnvironmentNamesOne) {
  const std::string cpu = "Intel(R) Core(TM) i7-1185G7 @ 3.00GHz";
  struct Case {
    std::string processor;
    std::optional<std::string> architecture;
    std::string chip;
  };
  // Matching is case-sensitive, so "amd64" gets the label for an unknown architecture. An empty,
  // unset or non-UTF-8 value adds no label, and without a processor name the label stands alone,
  // with no separator.
  const Case cases[] = {
      {cpu, "AMD64", cpu + " · x64"},
      {cpu, "x86", cpu + " · x86"},
      {cpu, "ARM64", cpu + " · arm64"},
      {cpu, "amd64", cpu + " · 未知架构"},
      {cpu, "IA64", cpu + " · 未知架构"},
      {cpu, "", cpu},
      {cpu, std::nullopt, cpu},
      {cpu, "\xff\xfe", cpu},
      {"", "ARM64", "arm64"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    clear();
    if (!c.processor.empty()) set(keys::processor_key, keys::processor_name, c.processor);
    environment.clear();
    if (c.architecture) environment["PROCESSOR_ARCHITECTURE"] = *c.architecture;
    EXPECT_EQ(info()["chip"], c.chip) << c.architecture.value_or("(unset)");
  }
  // A list value's strings arrive joined by line feeds.
  set(keys::processor_key, keys::processor_name, "first\nsecond");
  // No architecture may be left over from the table, or a label would follow the joined text.
  environment.clear();
  EXPECT_EQ(info()["chip"], "first\nsecond");
}

TEST(DeviceArchitecture, TheMachineNameMapsOntoTheLabelsTheProcessorTextKnows) {
  // Names without a mapping, such as "i786" and "riscv64", pass through unchanged, and so does an
  // empty one.
  const std::pair<const char*, const char*> cases[] = {
      {"x86_64", "AMD64"}, {"aarch64", "ARM64"}, {"arm64", "ARM64"},     {"i686", "x86"},
      {"i386", "x86"},     {"i786", "i786"},     {"riscv64", "riscv64"}, {"", ""},
  };
  for (const auto& [machine, architecture] : cases)
    EXPECT_EQ(architecture_of_machine(machine), architecture) << machine;
}

TEST(DeviceArchitecture, WithoutTheVariableTheProcessEnvironmentAsksTheMachine) {
  const char* set = std::getenv("PROCESSOR_ARCHITECTURE");
  // Copied at once, because the pointer from getenv may not survive the changes to the environment
  // that follow.
  const std::optional<std::string> kept = set ? std::optional<std::string>(set) : std::nullopt;
  ::unsetenv("PROCESSOR_ARCHITECTURE");
  struct utsname machine {};
  ASSERT_EQ(uname(&machine), 0);
  EXPECT_EQ(process_environment("PROCESSOR_ARCHITECTURE"),
            architecture_of_machine(machine.machine));
  ::setenv("PROCESSOR_ARCHITECTURE", "ARM64", 1);
  EXPECT_EQ(process_environment("PROCESSOR_ARCHITECTURE"), "ARM64")
      << "the variable wins where it is set";
  // The environment belongs to the whole process, so later tests would otherwise see the value set
  // here.
  if (kept)
    ::setenv("PROCESSOR_ARCHITECTURE", kept->c_str(), 1);
  else
    ::unsetenv("PROCESSOR_ARCHITECTURE");
}

TEST_F(DeviceInfo, TheNameFallsBackToTheEnvironmentUnchanged) {
  environment["COMPUTERNAME"] = " DESK-01 ";
  set(keys::computer_name_key, keys::computer_name, "  ");
  // A blank registry name counts as missing, and the variable is then used with its spaces. The
  // registry's own name, below, is trimmed.
  EXPECT_EQ(info()["name"], " DESK-01 ");
  set(keys::computer_name_key, keys::computer_name, " OFFICE-PC\n");
  EXPECT_EQ(info()["name"], "OFFICE-PC");
  clear();
  environment.clear();
  EXPECT_EQ(info()["name"], "");
}

TEST(DeviceInfoCommand, AnswersTheFiveTextsInTheirOrderWhateverTheCaller) {
  platform::fake::FakeRegistry registry;
  // The computer name is the single value present, so the answer shows what the other texts fall
  // back to.
  registry.set_machine_string(std::string(keys::computer_name_key),
                              std::string(keys::computer_name), "DESK-01");
  testing::Harness harness;
  // The command keeps a reference to the registry, which is declared before the harness and so
  // outlives it.
  harness.add(device_info_command(
      [&registry] { return &registry; },
      [](const std::string&) -> std::optional<std::string> { return std::nullopt; }));
  // A window other than "main" and a remote address are both answered: this command has no check
  // of its own on the caller.
  for (const char* label : {"main", "browser"}) {
    const auto answer =
        harness.call("device_info", nlohmann::json::object(), {label, "https://example.com/"});
    ASSERT_TRUE(answer.has_value()) << label;
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(
        std::get<nlohmann::ordered_json>(*answer).dump(),
        R"({"name":"DESK-01","os":"Windows","chip":"","build":"1796896026","channel":"正式版"})");
  }
}

}  // namespace
}  // namespace corvane::shell
