/*
 * Converts chorale records between JSON and their C++ types. A roster seat travels as a
 * two-element array, register first and id second, in both directions.
 */
#include <rpc/chorale_records.hpp>

#include <json/reader.hpp>

namespace rpc {

json::Value to_value(const RosterSeat& seat) {
  return json::Array{seat.voice_register, seat.id};
}

// Another method, absent params and an unreadable frame all give nullopt, so the caller cannot
// tell them apart.
std::optional<TofFrame> parse_tof_frame(const Request& request) {
  if (request.method != "tof.frame" || !request.params) return std::nullopt;
  auto frame = records::read<TofFrame>(json::to_node(*request.params));
  if (!frame) return std::nullopt;
  return std::move(*frame);
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::RosterSeat>::read(const records::Node& node,
                                                             rpc::RosterSeat& out) {
  if (auto r = records::detail::array_length(node, 2, "a tuple of size 2"); !r) return r;
  // Filled apart from `out`, which stays untouched if the second element fails.
  rpc::RosterSeat seat;
  if (auto r = records::read_into(node.items[0], seat.voice_register); !r) return r;
  if (auto r = records::read_into(node.items[1], seat.id); !r) return r;
  out = seat;
  return {};
}
