/*
 * Converts sound tags to and from their words through one table, so reading and writing agree.
 */
#include <rpc/robot_params.hpp>

namespace rpc {

namespace {

// Indexed by the numeric value of SoundTag without a bounds check; keep the order of the
// enumerators.
constexpr std::string_view kSoundNames[] = {"alarm", "greet", "inquire", "peck",
                                            "chirp", "coo",   "wheee"};

}  // namespace

std::string_view name(SoundTag tag) {
  return kSoundNames[static_cast<std::size_t>(tag)];
}

json::Value to_value(SoundTag tag) {
  return name(tag);
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::SoundTag>::read(const records::Node& node,
                                                           rpc::SoundTag& out) {
  return records::read_variant(node, out, rpc::kSoundNames);
}
