#include "corvane/printer_lan/sockets.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "corvane/base64.hpp"
#include "corvane/host/host.hpp"
#include "corvane/net_stream.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/random.hpp"

namespace corvane::printer_lan {
namespace {

class LanSocket final : public PrinterSocket {
 public:
  explicit LanSocket(std::unique_ptr<net::NetStream> stream)
      : stream_(std::move(stream)), stopped_(stop_.watcher()) {}
  void stop() override { stop_.cancel(); }
  void shutdown_writer() override {
    std::lock_guard lock(write_lock);
    stream_->shutdown_write();
  }
  net::NetStream& stream() { return *stream_; }
  const CancelWatcher& stopped() const { return stopped_; }

  // Held by a write from its first byte to its last, and by the shutdown.
  std::mutex write_lock;

 private:
  std::unique_ptr<net::NetStream> stream_;
  CancelWriter stop_;
  CancelWatcher stopped_;
};

nlohmann::json socket_event(const std::string& id, const char* kind) {
  return {{"socketId", id}, {"kind", kind}};
}

// The reading task: forwards what the printer sends until the connection is
// stopped, the session closes, or the stream ends or fails; then shuts the
// connection down and says "close", once.
void socket_relay(host::Host& app, std::shared_ptr<LanSocket> socket,
                  std::shared_ptr<PrinterSession> session, std::string id) {
  const CancelWatcher closed = session->closed_signal();
  std::vector<char> buffer(socket_piece);
  while (true) {
    const auto got = socket->stream().read(buffer, {&socket->stopped(), &closed});
    if (!got) {
      if (got.error().ending == net::Ending::failed && !session->closed())
        emit_event(app, "socket", socket_event(id, "error"));
      break;
    }
    if (*got == 0 || session->closed()) break;
    auto event = socket_event(id, "data");
    event["dataBase64"] =
        base64::encode({reinterpret_cast<const std::uint8_t*>(buffer.data()), *got});
    emit_event(app, "socket", std::move(event));
  }
  socket->shutdown_writer();
  (void)session->sockets.with([&](auto& sockets) {
    if (const auto it = sockets.find(id); it != sockets.end() && it->second == socket)
      sockets.erase(it);
  });
  emit_event(app, "socket", socket_event(id, "close"));
}

bool allowed_target(PrinterProtocol protocol, const nlohmann::json& request, std::uint16_t& port,
                    bool& tls) {
  const auto given_port = request.find("port");
  const auto given_tls = request.find("tls");
  if (given_port == request.end() || given_tls == request.end() || !given_tls->is_boolean())
    return false;
  const auto number = whole_number(*given_port);
  tls = given_tls->get<bool>();
  if (protocol == PrinterProtocol::anycubic && number == 9883u && tls)
    port = 9883;
  else if (protocol == PrinterProtocol::elegoo_cc2 && number == 1883u && !tls)
    port = 1883;
  else
    return false;
  return true;
}

}  // namespace

Result<nlohmann::ordered_json> tcp_open(host::Host& app,
                                        const std::shared_ptr<PrinterSession>& session,
                                        const nlohmann::json& request,
                                        const BridgeSettings& settings) {
  std::uint16_t port = 0;
  bool tls = false;
  if (!allowed_target(session->protocol(), request, port, tls)) return fail(bad_tcp_target);
  const auto count = session->sockets.with([](auto& sockets) { return sockets.size(); });
  if (!count) return fail(sockets_unusable);
  if (*count >= socket_limit) return fail(too_many_sockets);

  const std::string address = dotted(session->address());
  auto stream = session_guarded<std::unique_ptr<net::NetStream>>(
      *session, [&](const CancelWatcher& closed) -> StepResult<std::unique_ptr<net::NetStream>> {
        auto made = net::NetStream::connect(address, port, settings.connect_limit, {&closed},
                                            settings.printer_network);
        if (made) return std::move(*made);
        const bool refused = made.error().ending == net::Ending::failed;
        return std::unexpected(StepFailure{refused ? connect_failed : "", refused});
      });
  if (!stream) return std::unexpected(stream.error());
  if (tls) {
    auto secured =
        session_guarded<void>(*session, [&](const CancelWatcher& closed) -> StepResult<void> {
          auto done = (*stream)->start_tls({address, false}, settings.handshake_limit, {&closed});
          if (done) return {};
          if (done.error().ending != net::Ending::failed) return std::unexpected(StepFailure{});
          const bool set_up = done.error().text.starts_with("TLS set-up: ");
          return std::unexpected(StepFailure{set_up ? tls_unavailable : tls_failed, true});
        });
    if (!secured) return std::unexpected(secured.error());
  }

  auto id = random_base64url_32();
  if (!id) return std::unexpected(id.error());
  auto socket = std::make_shared<LanSocket>(std::move(*stream));
  auto registered = session->sockets.with([&](auto& sockets) -> Result<void> {
    if (session->closed()) return fail(session_closed);
    if (sockets.size() >= socket_limit) return fail(too_many_sockets);
    sockets[*id] = socket;
    return {};
  });
  if (!registered) return fail(sockets_unusable);
  if (!*registered) return std::unexpected(registered->error());
  app.spawn_blocking([&app, socket, session, id = *id] { socket_relay(app, socket, session, id); });
  return nlohmann::ordered_json{{"socketId", *id}};
}

Result<void> tcp_write(PrinterSession& session, const nlohmann::json& request,
                       const BridgeSettings& settings) {
  const auto id = require_str(request, "socketId");
  if (!id) return std::unexpected(id.error());
  const auto given = request.find("dataBase64");
  const auto bytes = decode_body(given == request.end() ? nullptr : &*given, socket_piece);
  if (!bytes) return std::unexpected(bytes.error());
  auto found = session.sockets.with([&](auto& sockets) -> std::shared_ptr<LanSocket> {
    const auto it = sockets.find(std::string(*id));
    return it == sockets.end() ? nullptr : std::static_pointer_cast<LanSocket>(it->second);
  });
  if (!found) return fail(sockets_unusable);
  if (!*found) return fail(no_such_socket);
  LanSocket& socket = **found;
  std::lock_guard lock(socket.write_lock);
  if (bytes->empty()) return ensure_open(session);
  const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return session_guarded<void>(session, [&](const CancelWatcher& closed) -> StepResult<void> {
    auto written = socket.stream().write(data, settings.write_limit, {&closed});
    if (written) return {};
    const bool failed = written.error().ending == net::Ending::failed;
    return std::unexpected(StepFailure{failed ? write_failed : "", failed});
  });
}

Result<void> tcp_close(PrinterSession& session, const nlohmann::json& request) {
  const auto id = require_str(request, "socketId");
  if (!id) return std::unexpected(id.error());
  std::shared_ptr<PrinterSocket> socket;
  if (!session.sockets.with([&](auto& sockets) {
        if (const auto it = sockets.find(std::string(*id)); it != sockets.end()) {
          socket = it->second;
          sockets.erase(it);
        }
      }))
    return fail(sockets_unusable);
  if (socket) socket->stop();
  return {};
}

}  // namespace corvane::printer_lan
