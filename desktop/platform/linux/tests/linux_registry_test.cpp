/*
 * Checks how LinuxRegistry answers Windows-style registry reads and writes from Linux sources. The
 * fixture writes small os-release, cpuinfo and hostname files into a temporary folder and points
 * the registry at them, so the machine values do not depend on the host. Reads go through
 * machine_string, and the second test rewrites and deletes the files between reads to reach the
 * fallbacks. Writes go through create_user_key and set_user_string, and what they cause is seen in
 * the fake deep-link service that the registry shares with the fixture.
 */
#include "corvane/platform/linux/linux_registry.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "corvane/platform/fake/services.hpp"
#include "corvane/platform/registry_keys.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::platform::linux_desktop {
namespace {

namespace keys = registry_keys;

struct Registry : ::testing::Test {
  Registry() {
    // VERSION and VERSION_ID are both present so that the tests can tell them apart: the display
    // version is "12 (bookworm)", not "12".
    std::ofstream(root.path() / "os-release") << "# the system\n"
                                                 "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                                 "NAME=\"Debian GNU/Linux\"\n"
                                                 "VERSION_ID=\"12\"\n"
                                                 "VERSION='12 (bookworm)'\n"
                                                 "BUILD_ID=20241109\n";
    // Two processors with different model names: the first one is the expected answer.
    std::ofstream(root.path() / "cpuinfo") << "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                              "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n\n"
                                              "processor\t: 1\nmodel name\t: another\n";
    std::ofstream(root.path() / "hostname") << "build-host\n";
  }
  std::optional<std::string> machine(std::string_view key, std::string_view name) const {
    return registry.machine_string(std::string(key), std::string(name));
  }
  // Members are initialised in this order, and `registry` takes its paths from `root` and holds on
  // to `deep_links`, so both must stay above it. The files appear only afterwards, in the
  // constructor's body.
  testing::TempDir root;
  fake::FakeDeepLinks deep_links;
  // The first os-release candidate does not exist, so each read has to move on to the second.
  LinuxRegistry registry{deep_links, {{root.path() / "missing", root.path() / "os-release"},
                                      root.path() / "cpuinfo",
                                      root.path() / "hostname"}};
};

TEST_F(Registry, MachineValuesComeFromOsReleaseCpuinfoAndTheHostName) {
  EXPECT_EQ(machine(keys::computer_name_key, keys::computer_name), "build-host");
  EXPECT_EQ(machine(keys::current_version_key, keys::product_name), "Debian GNU/Linux");
  EXPECT_EQ(machine(keys::current_version_key, keys::display_version), "12 (bookworm)");
  EXPECT_EQ(machine(keys::current_version_key, keys::current_build), "20241109");
  // The processor's name as the file has it; trimming is the reader's business.
  EXPECT_EQ(machine(keys::processor_key, keys::processor_name), " Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(machine(keys::current_version_key, "EditionID"), std::nullopt);
  EXPECT_EQ(machine("SOFTWARE\\Other", keys::product_name), std::nullopt);
}

TEST_F(Registry, OsReleaseQuotingAndDefaultsAndMissingFiles) {
  EXPECT_EQ(os_release_value("NAME=\"Fedora \\\"Linux\\\"\"\nVERSION_ID=40\n", "NAME"), "Fedora \"Linux\"");
  // A repeated name takes its last value, and a name must match whole: NAMES does not answer for
  // NAME.
  EXPECT_EQ(os_release_value("NAME=a\nNAME=b\n", "NAME"), "b");
  EXPECT_EQ(os_release_value("NAMES=x\n", "NAME"), std::nullopt);
  std::ofstream(root.path() / "os-release") << "VERSION_ID=3.20\n";
  EXPECT_EQ(machine(keys::current_version_key, keys::product_name), "Linux");  // os-release's default
  EXPECT_EQ(machine(keys::current_version_key, keys::display_version), "3.20");
  EXPECT_EQ(machine(keys::current_version_key, keys::current_build), std::nullopt);
  // A file without NAME gives "Linux", but no file at all gives no value.
  std::filesystem::remove(root.path() / "os-release");
  std::filesystem::remove(root.path() / "cpuinfo");
  EXPECT_EQ(machine(keys::current_version_key, keys::product_name), std::nullopt);
  EXPECT_EQ(machine(keys::processor_key, keys::processor_name), std::nullopt);
}

TEST_F(Registry, TheOpenCommandOfAUrlClassRegistersTheSchemeWithTheDesktop) {
  const std::string key = "Software\\Classes\\com.harrowin.app";
  EXPECT_FALSE(registry.set_user_string(key, "", "URL:x protocol").has_value());  // not created yet
  for (const auto& part : {key, key + "\\DefaultIcon", key + "\\shell\\open\\command"})
    ASSERT_TRUE(registry.create_user_key(part).has_value());
  // The text names another scheme than the key does; the registration below follows the key's last
  // part, com.harrowin.app.
  ASSERT_TRUE(registry.set_user_string(key, "", "URL:com.harrowin.corvane protocol").has_value());
  ASSERT_TRUE(registry.set_user_string(key + "\\DefaultIcon", "", "/opt/Pelicorn/corvane,0").has_value());
  EXPECT_TRUE(deep_links.registrations().empty());
  ASSERT_TRUE(
      registry.set_user_string(key + "\\shell\\open\\command", "", "\"/opt/Pelicorn/corvane\" \"%1\"").has_value());
  // The program is the command's first quoted part, without the quotes and the "%1" argument.
  EXPECT_EQ(deep_links.registrations(), std::vector<std::string>{"com.harrowin.app /opt/Pelicorn/corvane"});

  deep_links.failures.set("register_scheme", "cannot write mimeapps.list");
  EXPECT_EQ(registry.set_user_string(key + "\\shell\\open\\command", "", "\"/opt/Pelicorn/corvane\" \"%1\"")
                .error()
                .text,
            "cannot write mimeapps.list");
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
