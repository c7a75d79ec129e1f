/*
 * Reads two kinds of text over HTTP into memory, an installer's signature and a listing, each
 * under a size limit. fetch_text does the transfer and sorts a failure by how far the answer got;
 * fetch_signature and update_listing turn that into their own error texts. download_status_ok is
 * used twice on the way, to stop a transfer at its head and afterwards to tell a bad status from a
 * broken body.
 */
#include "corvane/update/installer_fetch.hpp"

#include <span>

#include "corvane/http_client.hpp"
#include "corvane/update/signature.hpp"
#include "corvane/update/sources.hpp"
#include "corvane/utf8.hpp"

namespace corvane::update {
namespace {

// A text answer read whole, with where it failed: before the head arrived
// (sending), on its status, while reading the body, or past `limit` bytes.
struct TextAnswer {
  enum class Failure { none, send, status, read, too_long };
  Failure failure = Failure::none;
  // Stays 0 when no head arrived.
  long status = 0;
  // May hold part of a text after a failure, so it is meaningful only with Failure::none.
  std::string body;
  std::string description;
};

TextAnswer fetch_text(const host::Host& app, const std::string& url,
                      std::optional<std::size_t> limit) {
  TextAnswer answer;
  bool head_seen = false;
  bool too_long = false;
  const http::Sink sink{
      .head =
          [&](const http::Response& head) {
            head_seen = true;
            answer.status = head.status;
            return download_status_ok(head.status);
          },
      .data =
          [&](std::span<const char> piece) {
            answer.body.append(piece.data(), piece.size());
            // Checked after the append, so the body can pass the limit by up to one piece before
            // the transfer stops. A body of exactly the limit is accepted.
            too_long = limit && answer.body.size() > *limit;
            return !too_long;
          },
  };
  auto client = update_client(app.settings.network);
  const auto sent = client->send({.url = url}, &sink);
  if (sent) {
    // Repaired only once whole, because a UTF-8 sequence may be split between two pieces.
    answer.body = utf8::repair(answer.body);
    return answer;
  }
  answer.description = too_long ? http::body_over_limit(*limit) : sent.error().text;
  // Tested from the earliest stage on. Without the first test, a host that was never reached would
  // still have status 0 and be reported as a bad status. A 404 has its head seen and ends as
  // status.
  answer.failure = !head_seen                           ? TextAnswer::Failure::send
                   : !download_status_ok(answer.status) ? TextAnswer::Failure::status
                   : too_long                           ? TextAnswer::Failure::too_long
                                                        : TextAnswer::Failure::read;
  return answer;
}

}  // namespace

bool download_status_ok(long status) {
  return status >= 200 && status <= 299;
}

// The address is not checked here; download_update has it checked before calling. For a url ending
// in setup.exe the request goes to setup.exe.sig.
Result<std::string> fetch_signature(const host::Host& app, const std::string& url) {
  const auto answer = fetch_text(app, url + ".sig", fetched_signature_limit);
  switch (answer.failure) {
    case TextAnswer::Failure::none:
      return answer.body;
    case TextAnswer::Failure::send:
      return corvane::fail(signature_unreachable);
    case TextAnswer::Failure::status:
      return corvane::fail(signature_missing);
    case TextAnswer::Failure::read:
      return corvane::fail(signature_unreadable);
    case TextAnswer::Failure::too_long:
      return corvane::fail(signature_too_long);
  }
  return corvane::fail(signature_unreachable);
}

Result<std::string> update_listing(host::Host& app, const std::optional<std::string>& url) {
  // Without a url the listing is /dl/ on the first trusted host, and that default passes through
  // the same check as a supplied address.
  const std::string address =
      url.value_or("https://" + std::string(trusted_update_hosts[0]) + "/dl/");
  if (auto allowed = check_update_url(address); !allowed) return std::unexpected(allowed.error());
  const auto answer = fetch_text(app, address, listing_limit);
  switch (answer.failure) {
    case TextAnswer::Failure::none:
      return answer.body;
    case TextAnswer::Failure::send:
      return corvane::fail(listing_unreachable + answer.description);
    case TextAnswer::Failure::status:
      return corvane::fail(listing_status + std::to_string(answer.status));
    case TextAnswer::Failure::read:
    case TextAnswer::Failure::too_long:
      return corvane::fail(listing_unreadable + answer.description);
  }
  return corvane::fail(listing_unreachable + answer.description);
}

}  // namespace corvane::update
