/*
 * Reads gamepad reports from notifications. The "report" member of the params names the kind, and
 * read_tagged uses that word to fill the matching alternative.
 */
#include <rpc/pad_report.hpp>

#include <json/reader.hpp>
#include <rpc/tagged_union.hpp>

namespace rpc {

// Gives nullopt alike for another method, missing params or a report that does not read, so a
// caller can offer it any notification.
std::optional<PadReport> PadReport::from_notification(const Request& notification) {
  if (notification.method != "pad.report" || !notification.params) return std::nullopt;
  auto report = json::read_value<PadReport>(*notification.params);
  if (!report) return std::nullopt;
  return std::move(*report);
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::PadReport>::read(const records::Node& node,
                                                            rpc::PadReport& out) {
  return rpc::read_tagged(node,
                          {.tag = "report",
                           .expecting = "internally tagged enum PadReport",
                           .words = rpc::kPadReportWords},
                          out.report);
}
