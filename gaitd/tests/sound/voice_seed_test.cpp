/*
 * Checks how a robot's identity becomes its voice seed: the chosen text is hashed and the first
 * four bytes of the digest are the seed. The sources are tried in order, first the environment
 * variable, then the serial number, then the machine id, and each is cleaned up in its own way.
 * The helpers put the sources in place for a single call and remove them afterwards. The
 * environment belongs to the whole process, so the tests must restore it and must not run side by
 * side in threads.
 */
#include "gaitd/sound/voice_seed.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.hpp"

namespace gaitd::sound {
namespace {

// First four bytes of SHA-256 of the texts, big-endian.
constexpr std::uint32_t ABC = 0xba7816bf;
constexpr std::uint32_t EMPTY = 0xe3b0c442;
constexpr std::uint32_t BLANK_ABC_BLANK = 0x3eaf1941;  // " abc "
constexpr std::uint32_t ABC_NUL = 0xdc1114cd;          // "abc\0"
constexpr std::uint32_t AB_REPLACED = 0x7ad10e79;      // "ab\uFFFD"
constexpr std::uint32_t REPLACED = 0x83d544cc;         // "\uFFFD"

constexpr std::string_view UNREADABLE =
    "neither /proc/device-tree/serial-number nor /etc/machine-id is readable";

// ZORL_IDENTITY as a case wants it, given back as it was afterwards.
class IdentityVariable {
 public:
  explicit IdentityVariable(std::optional<std::string> value) {
    // The old value is copied into a string before set() runs, because changing the environment
    // may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("ZORL_IDENTITY")) saved_ = old;
    set(value);
  }
  ~IdentityVariable() { set(saved_); }
  // A copy would restore the variable a second time, at the wrong moment.
  IdentityVariable(const IdentityVariable&) = delete;
  IdentityVariable& operator=(const IdentityVariable&) = delete;

 private:
  // No value removes the variable, while an empty string leaves it set but empty. The seed lookup
  // treats these as different cases.
  static void set(const std::optional<std::string>& value) {
    value ? ::setenv("ZORL_IDENTITY", value->c_str(), 1) : ::unsetenv("ZORL_IDENTITY");
  }
  std::optional<std::string> saved_;
};

// A missing value means that the source does not exist, which is not the same as existing with no
// content.
struct Source {
  std::optional<std::string> variable;
  std::optional<std::string> serial_number;
  std::optional<std::string> machine_id;
};

IdentityFiles files_in(const testing::TempFolder& folder, const Source& source) {
  // Both paths are returned even if nothing is written there, so an absent source is simply a path
  // with no file.
  const IdentityFiles files{folder / "serial-number", folder / "machine-id"};
  if (source.serial_number) folder.write("serial-number", *source.serial_number);
  if (source.machine_id) folder.write("machine-id", *source.machine_id);
  return files;
}

// The seed with the sources of `source`, which are gone afterwards.
std::expected<std::uint32_t, IdentityUnreadable> seed_from(const Source& source) {
  testing::TempFolder folder("voice-seed");
  const IdentityVariable variable(source.variable);
  return device_identity_seed(files_in(folder, source));
}

TEST(VoiceSeed, TheFirstSourceThatExistsGivesTheSeedTrimmedAsItsKindIs) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    Source source;
    std::uint32_t seed;
  };
  // The variable is hashed as it stands, blanks included. The serial number loses NULs and blanks
  // at both ends, but the machine id loses only blanks, so "abc\0\n" gives "abc" from the first
  // and "abc\0" from the second. A serial number made only of NULs still wins over a good machine
  // id. The s suffix keeps embedded NULs, which would otherwise end the literal.
  const std::vector<Case> cases = {
      {"variable", {"abc", "other", "other\n"}, ABC},
      {"variable untrimmed", {" abc ", "abc", {}}, BLANK_ABC_BLANK},
      {"empty variable", {"", "abc", "abc\n"}, EMPTY},
      {"variable not UTF-8", {"\xFF", {}, {}}, REPLACED},
      {"serial number ending in NUL and newline", {{}, "abc\0\n"s, "other\n"}, ABC},
      {"serial number in blanks", {{}, " abc ", {}}, ABC},
      {"serial number in NULs and Unicode blanks", {{}, "\0\u00A0abc\n\0\u3000"s, {}}, ABC},
      {"serial number not UTF-8", {{}, "ab\xFF\n", {}}, AB_REPLACED},
      {"empty serial number", {{}, "", "abc\n"}, EMPTY},
      {"all-NUL serial number", {{}, "\0\0\0"s, "abc\n"}, EMPTY},
      {"machine id", {{}, {}, "abc\n"}, ABC},
      {"machine id keeps its NULs", {{}, {}, "abc\0\n"s}, ABC_NUL},
  };
  for (const auto& c : cases) {
    const auto seed = seed_from(c.source);
    // The message is evaluated only when the assertion fails, so error() is not touched while a
    // value is present.
    ASSERT_TRUE(seed.has_value()) << c.what << ": " << seed.error().text;
    EXPECT_EQ(*seed, c.seed) << c.what;
  }
  // Ties the hash of "abc" to the decimal seed that the timbre and synthesizer tests use.
  EXPECT_EQ(ABC, 3128432319u);
}

TEST(VoiceSeed, WithoutAReadableSourceTheFailureSaysSoAndWhyTheMachineIdFailed) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    Source source;
    std::string cause;
  };
  // The cause is that of the machine id, the last source tried. Invalid UTF-8 makes it fail,
  // whereas in the variable or the serial number the bad byte is replaced and the text is still
  // hashed.
  const std::vector<Case> cases = {
      {"no files", {}, "No such file or directory"},
      {"machine id not UTF-8", {{}, {}, "ab\xFF\n"}, "the file is not valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    const auto seed = seed_from(c.source);
    ASSERT_FALSE(seed.has_value()) << c.what;
    EXPECT_EQ(seed.error().text, UNREADABLE) << c.what;
    EXPECT_EQ(seed.error().cause, c.cause) << c.what;
  }
}

TEST(VoiceSeed, EveryCallReadsItsSourcesAgain) {
  testing::TempFolder folder("voice-seed");
  const IdentityVariable unset(std::nullopt);
  const IdentityFiles files = files_in(folder, {{}, {}, "abc\n"});
  EXPECT_EQ(device_identity_seed(files).value(), ABC);
  folder.write("serial-number", "");
  EXPECT_EQ(device_identity_seed(files).value(), EMPTY);
  {
    // Outranks both files until the block ends, when its destructor unsets the variable again and
    // the serial number counts once more.
    const IdentityVariable set(" abc ");
    EXPECT_EQ(device_identity_seed(files).value(), BLANK_ABC_BLANK);
  }
  EXPECT_EQ(device_identity_seed(files).value(), EMPTY);
}

}  // namespace
}  // namespace gaitd::sound
