#pragma once
// One update run as the update daemon recorded it (`update.show`): its
// number, its component, its events in recording order (update_records.hpp)
// and the numbers of the runs whose transcripts the daemon still holds.
//
// Read with the clients' rules: an object by name or an array of 3 or 4
// elements; `events` is required and `available` defaults to empty, and both
// refuse null ("expected a sequence"). One event that does not read refuses
// the whole transcript.
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>
#include <rpc/update_records.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace rpc {

struct RunTranscript {
  std::uint64_t run = 0;
  std::string component;
  std::vector<RunRecord> events;
  std::vector<std::uint64_t> available;

  RPC_REPLY_RECORD(RunTranscript, kOpen);
  static constexpr auto members() {
    using T = RunTranscript;
    return std::tuple{field("run", &T::run, Missing::refused),
                      field("component", &T::component, Missing::refused),
                      field("events", &T::events, Missing::refused),
                      field("available", &T::available)};
  }
};

}  // namespace rpc
