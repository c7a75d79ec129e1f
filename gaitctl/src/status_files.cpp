/*
 * Loads two kinds of status file into records and writes the remote one back as JSON. Both loaders
 * share one template, which reads a bounded number of bytes and then parses them; failure at
 * either step gives nullopt, so a caller cannot tell a missing file from a malformed one. The
 * writer and the ValueReader must agree on a flat layout, in which the link's fields sit beside
 * `service` and `since`.
 */
#include <gaitctl/status_files.hpp>

#include <gaitd_params/file_text.hpp>
#include <json/reader.hpp>
#include <rpc/record_text.hpp>
#include <rpc/tagged_union.hpp>

namespace gaitctl {

namespace {

// The status files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kStatusFileLimit = 64 * 1024;

template <class T>
std::optional<T> read_status_file(const std::filesystem::path& file) {
  auto bytes = gaitd_params::read_file_bytes(file, kStatusFileLimit);
  if (!bytes) return std::nullopt;
  auto record = json::read_text<T>(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

}  // namespace

std::optional<CameraStats> read_camera_stats(const std::filesystem::path& file) {
  return read_status_file<CameraStats>(file);
}

std::optional<RemoteStatus> read_remote_status(const std::filesystem::path& file) {
  return read_status_file<RemoteStatus>(file);
}

void write_record_json(std::string& out, const RemoteStatus& status, const rpc::Layout& layout) {
  rpc::Nest nest(out, layout, '{', '}');
  nest.entry("service");
  json::append_string(out, status.service);
  nest.entry("since");
  json::append_signed(out, status.since);
  nest.entry("state");
  // The variant's index picks the word, so the words must stand in the same order as the
  // alternatives. States other than the two tested below write the word alone.
  json::append_string(out, kRemoteLinkWords[status.link.index()]);
  if (const auto* registered = std::get_if<remote_link::Registered>(&status.link)) {
    nest.entry("account");
    rpc::write_json(out, registered->account, layout.inner());
    nest.entry("peerId");
    json::append_string(out, registered->peerId);
    nest.entry("lastHeartbeat");
    json::append_signed(out, registered->lastHeartbeat);
  } else if (const auto* retrying = std::get_if<remote_link::Retrying>(&status.link)) {
    nest.entry("reason");
    json::append_string(out, retrying->reason);
  }
  nest.close();
}

}  // namespace gaitctl

records::Outcome records::ValueReader<gaitctl::RemoteStatus>::read(const records::Node& node,
                                                                   gaitctl::RemoteStatus& out) {
  // The fields are read into a local and moved out only on success, so a failed read leaves `out`
  // as it was.
  gaitctl::RemoteStatus status;
  auto r = rpc::read_flattened(
      node, "struct RemoteStatus",
      {records::required("service", status.service), records::required("since", status.since)},
      {.tag = "state",
       .expecting = "internally tagged enum RemoteLink",
       .words = gaitctl::kRemoteLinkWords},
      status.link);
  if (r) out = std::move(status);
  return r;
}
