/*
 * Judges whether an address belongs to the print box behind the relay host, fetches one JSON
 * answer from it for a given account, and tells whether an answer belongs to a scope. The download
 * checks no address itself, so a caller passes the address through the check first and builds the
 * client from the same access settings. No state is kept between calls.
 */
#include "corvane/printer3d/box.hpp"

#include <optional>

namespace corvane::printer3d {

std::string box_refused(long status) {
  return "盒子校验失败（HTTP " + std::to_string(status) + "），请重新连接";
}

// Empty pieces are kept: "/p/x" gives "", "p", "x", and an empty path gives one empty piece. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

Result<Url> check_box_url(std::string_view text, std::string_view relay_host) {
  auto url = parse_url(text);
  if (!url) return corvane::fail(box_url_unreadable);
  const auto segments = path_segments(url->path);
  // "/p/b1/api/printer3d/status" splits into exactly six segments, the fewest accepted; testing
  // the size first keeps the indexing in range. Deeper paths pass, and a query is left for the
  // caller to judge.
  const bool boxes = url->scheme == "https" && url->host == relay_host && url->port == box_port &&
                     url->username.empty() && !url->password && !url->fragment &&
                     segments.size() >= 6 && segments[0].empty() && segments[1] == "p" &&
                     !segments[2].empty() && segments[3] == "api" && segments[4] == "printer3d";
  if (!boxes) return corvane::fail(box_url_foreign);
  return url;
}

std::shared_ptr<http::Client> box_client(const BoxAccess& access) {
  http::Settings settings;
  settings.connect_timeout = access.connect_timeout;
  // The whole request has one limit; a stall is bounded by it too.
  settings.read_timeout = access.total_timeout;
  settings.total_timeout = access.total_timeout;
  settings.seam = access.network;
  return std::make_shared<http::Client>(std::move(settings));
}

Result<nlohmann::json> download_from_box(http::Client& client, const std::string& url,
                                         const std::string& account) {
  // Set once a response head has arrived, which later separates an unreadable answer from an
  // unreachable box.
  std::optional<long> status;
  std::optional<std::string> refusal;
  std::string body;
  const http::Sink sink{.head =
                            [&](const http::Response& head) {
                              status = head.status;
                              if (head.status < 200 || head.status > 299)
                                refusal = box_refused(head.status);
                              return !refusal;
                            },
                        .data =
                            [&](std::span<const char> piece) {
                              // Tested before appending, so `body` never outgrows the limit;
                              // exactly the limit is accepted.
                              if (body.size() + piece.size() > box_answer_limit) {
                                refusal = box_answer_too_large;
                                return false;
                              }
                              body.append(piece.data(), piece.size());
                              return true;
                            }};
  const auto answer =
      client.send({.url = url, .headers = {{"X-Expected-Account-UUID", account}}}, &sink);
  // Comes before the look at `answer`, because a callback that stopped the transfer has left the
  // more exact reason here.
  if (refusal) return corvane::fail(*refusal);
  if (!answer) return corvane::fail(status ? box_answer_unreadable : box_unreachable);
  // Parses without exceptions; malformed or empty text gives a discarded value.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return corvane::fail(box_answer_invalid);
  return value;
}

// Both members must be strings equal byte for byte to the scope's; a missing member or another
// type counts as foreign.
Result<void> check_owner(const nlohmann::json& value, const Scope& scope) {
  const auto text_is = [&](const char* name, const std::string& expected) {
    const auto it = value.find(name);
    return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
  };
  if (!value.is_object() || !text_is("ownerUuid", scope.accountUuid) ||
      !text_is("deviceId", scope.deviceId))
    return corvane::fail(box_answer_foreign);
  return {};
}

}  // namespace corvane::printer3d
