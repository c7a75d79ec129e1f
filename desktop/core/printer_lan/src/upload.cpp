#include "corvane/printer_lan/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/print_file.hpp"
#include "corvane/printer_lan/sockets.hpp"

namespace corvane::printer_lan {
namespace {

using Clock = std::chrono::steady_clock;

const nlohmann::json* upload_member(const nlohmann::json& request, const char* key) {
  const auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

// The local file still as it was verified: open, and of its recorded size.
Result<Descriptor> open_local_file(const PrinterSession& session, const PrintFile& file) {
  Descriptor opened(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (auto open = ensure_open(session); !open) return std::unexpected(open.error());
  if (opened.get() < 0) return fail(step_unfinished);
  struct stat status {};
  if (fstat(opened.get(), &status) != 0) return fail(local_file_unreadable);
  if (static_cast<std::uint64_t>(status.st_size) != file.size) return fail(local_file_changed);
  return opened;
}

// A plain TCP connection to the session's printer; refused or unreachable
// within `limit` is "打印机连接超时".
Result<std::unique_ptr<net::NetStream>> connect_printer(const PrinterSession& session,
                                                        std::uint16_t port,
                                                        std::chrono::milliseconds limit,
                                                        const http::NetworkSeam& seam) {
  const std::string address = dotted(session.address());
  return session_guarded<std::unique_ptr<net::NetStream>>(
      session, [&](const CancelWatcher& closed) -> StepResult<std::unique_ptr<net::NetStream>> {
        auto made = net::NetStream::connect(address, port, limit, {&closed}, seam);
        if (made) return std::move(*made);
        const bool refused = made.error().ending == net::Ending::failed;
        return std::unexpected(StepFailure{refused ? connect_failed : "", refused});
      });
}

}  // namespace

std::string build_upload_head(std::string_view method, std::string_view target,
                              const Ipv4Address& printer, std::uint16_t port,
                              std::uint64_t content_length, const HeaderSet& headers) {
  std::string head = std::string(method) + " " + std::string(target) +
                     " HTTP/1.1\r\nHost: " + dotted(printer) + ":" + std::to_string(port) +
                     "\r\nConnection: close\r\nContent-Length: " + std::to_string(content_length) +
                     "\r\n";
  for (const auto& [name, value] : headers)
    head += (name == "content-type" ? "Content-Type" : name) + ": " + value + "\r\n";
  return head + "\r\n";
}

Result<nlohmann::ordered_json> upload_file(host::Host& app,
                                           const std::shared_ptr<PrinterSession>& session,
                                           const nlohmann::json& request,
                                           const BridgeSettings& settings) {
  const auto started = Clock::now();
  const bool cc2 = session->protocol() == PrinterProtocol::elegoo_cc2;
  // Only `elegoo-cc2` uploads are held to a limit of the whole action.
  const Clock::time_point action_deadline =
      cc2 ? started + settings.cc2_upload_action_limit : Clock::time_point::max();

  const auto file_id = require_str(request, "fileId");
  if (!file_id) return std::unexpected(file_id.error());
  const auto file = find_print_file(*session, *file_id);
  if (!file) return std::unexpected(file.error());
  const auto url = build_request_url(session->address(), session->protocol(), request);
  if (!url) return std::unexpected(url.error());
  const auto method = parse_method(request);
  if (!method) return std::unexpected(method.error());
  if (*method == HttpMethod::get) return fail(upload_method_refused);
  auto prefix = decode_body(upload_member(request, "prefixBase64"), upload_frame_limit);
  if (!prefix) return std::unexpected(prefix.error());
  auto suffix = decode_body(upload_member(request, "suffixBase64"), upload_frame_limit);
  if (!suffix) return std::unexpected(suffix.error());
  auto headers = parse_headers(upload_member(request, "headers"));
  if (!headers) return std::unexpected(headers.error());
  const auto ranged = validate_http_request(cc2, request, **file, *headers);
  if (!ranged) return std::unexpected(ranged.error());
  const std::uint64_t total = prefix->size() + (*file)->size + suffix->size();

  auto local = open_local_file(*session, **file);
  if (!local) return std::unexpected(local.error());
  const auto port = url->port ? url->port : default_port(url->scheme);
  if (!port) return fail(bad_http_port);
  const std::string target = url->path + (url->query ? "?" + *url->query : "");
  std::string head =
      build_upload_head(method_name(*method), target, session->address(), *port, total, *headers);

  const auto connect_limit =
      std::min(settings.connect_limit,
               std::chrono::ceil<std::chrono::milliseconds>(action_deadline - Clock::now()));
  auto stream = connect_printer(*session, *port, connect_limit, settings.printer_network);
  if (!stream && Clock::now() >= action_deadline && !session->closed())
    return fail(upload_timed_out);
  if (!stream) return std::unexpected(stream.error());
  const auto id = require_str(request, "id");
  if (!id) return std::unexpected(id.error());

  printer_lan_upload::Plan plan{std::move(head),
                                std::move(*prefix),
                                std::move(*suffix),
                                std::move(*headers),
                                *ranged,
                                (*file)->size,
                                std::move(*local),
                                std::move(*stream),
                                *port,
                                session};
  const auto deadline = std::min(
      action_deadline,
      Clock::now() + (*ranged ? settings.ranged_upload_limit : settings.single_upload_limit));
  const std::string transfer_id(*id);
  const std::uint64_t file_size = (*file)->size;
  // The raw upload tells progress only while the session is open.
  auto result = printer_lan_upload::upload(std::move(plan), deadline, [&](std::uint64_t bytes) {
    emit_event(app, "progress", {{"id", transfer_id}, {"bytes", bytes}, {"total", file_size}});
  });
  if (auto open = ensure_open(*session); !open) return std::unexpected(open.error());
  return result;
}

}  // namespace corvane::printer_lan
