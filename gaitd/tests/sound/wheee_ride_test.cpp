/*
 * Checks how a ride's sound part is read from a WAV file and how ride ids are found among file
 * names. Each table case assembles its chunks by hand, broken ones included, writes them to a
 * temporary folder and lets load_ride_part read them back as a rate plus raw data bytes, or as
 * nothing. ride_ids needs no disk, since it works on a list of names alone.
 */
#include "gaitd/sound/wheee_ride.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.hpp"
#include "wav_bytes.hpp"

namespace gaitd::sound {
namespace {

using namespace testing_peer;

struct PartCase {
  const char* name;
  std::string file;
  std::optional<RidePart> part;
};

TEST(RidePart, ReadsTheRateAndTheDataChunk) {
  const std::string list = chunk("LIST", "odd");  // odd size: one pad byte
  // In the case with data past the end, the size field says 1000 but three bytes follow, and the
  // part keeps those three.
  const std::vector<PartCase> cases = {
      {"plain", wav(22050, "abcd"), RidePart{22050, "abcd"}},
      {"chunk between", riff(chunk("fmt ", fmt_body(8000)) + list + chunk("data", "xy")),
       RidePart{8000, "xy"}},
      {"later fmt wins",
       riff(chunk("fmt ", fmt_body(8000)) + chunk("fmt ", fmt_body(16000)) + chunk("data", "xy")),
       RidePart{16000, "xy"}},
      {"data past the end", riff(chunk("fmt ", fmt_body(8000))) + "data" + le32(1000) + "abc",
       RidePart{8000, "abc"}},
      {"data before fmt", riff(chunk("data", "xy") + chunk("fmt ", fmt_body(8000))), std::nullopt},
      {"rate 0", wav(0, "abcd"), std::nullopt},
      {"no data", riff(chunk("fmt ", fmt_body(8000))), std::nullopt},
      {"header past the end", riff(chunk("fmt ", fmt_body(8000))) + "dat", std::nullopt},
      {"not RIFF", "RIFX" + wav(8000, "ab").substr(4), std::nullopt},
      {"not WAVE", wav(8000, "ab").replace(8, 4, "AVI "), std::nullopt},
      {"too short", "RIFF\0\0\0\0WAVE", std::nullopt},
  };
  ::testing::TempFolder folder("ride-part");
  // The cases overwrite one file name, so only the bytes decide the result.
  for (const auto& c : cases) {
    folder.write("wheee_start_x.wav", c.file);
    const auto part = load_ride_part(folder.path(), "x", "start");
    ASSERT_EQ(part.has_value(), c.part.has_value()) << c.name;
    if (!part) continue;
    EXPECT_EQ(part->rate, c.part->rate) << c.name;
    EXPECT_EQ(part->bytes, c.part->bytes) << c.name;
  }
  // No file was written for y, which gives an empty result as well.
  EXPECT_FALSE(load_ride_part(folder.path(), "y", "start"));
}

TEST(RideIds, AreTheStartFilesInByteOrder) {
  const std::vector<std::string> names = {
      "wheee_start_b.wav", "wheee_start_.wav", "wheee_start_A.wav",     "wheee_loop_c.wav",
      "wheee_start_d.WAV", "wheee_start.wav",  "wheee_start_e.wav.bak", "wheee_start_\xff.wav"};
  // wheee_start_.wav yields the empty id, and A (0x41) sorts before b (0x62).
  EXPECT_EQ(ride_ids(names), (std::vector<std::string>{"", "A", "b"}));
  EXPECT_TRUE(ride_ids({}).empty());
}

}  // namespace
}  // namespace gaitd::sound
