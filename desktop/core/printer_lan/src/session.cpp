#include "corvane/printer_lan/session.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace corvane::printer_lan {

std::string dotted(const Ipv4Address& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

OperationPermit::~OperationPermit() {
  if (session_) session_->free_permits_.release();
}

PrinterSession::PrinterSession(Opening opening)
    : opening_(std::move(opening)), closed_watcher_(closed_writer_.watcher()) {}

std::optional<OperationPermit> PrinterSession::try_permit() {
  if (!free_permits_.try_acquire()) return std::nullopt;
  return OperationPermit(this);
}

void close_session(PrinterSession& session) {
  if (session.closing_.exchange(true)) return;
  session.closed_writer_.cancel();

  std::map<std::string, std::shared_ptr<PullServer>> servers;
  (void)session.pull_servers.with([&](auto& map) { servers.swap(map); });
  for (auto& [id, server] : servers) server->stop.cancel();

  std::map<std::string, std::shared_ptr<PrinterSocket>> sockets;
  (void)session.sockets.with([&](auto& map) { sockets.swap(map); });
  for (auto& [id, socket] : sockets) {
    socket->stop();
    session.opening_.spawn([socket] { socket->shutdown_writer(); });
  }

  (void)session.print_files.with([](auto& map) { map.clear(); });

  session.opening_.spawn([folder = session.opening_.folder] { remove_session_dir(folder); });
}

void remove_session_dir(const std::filesystem::path& folder, int tries,
                        std::chrono::milliseconds pause) {
  for (int attempt = 1; attempt <= tries; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error || !std::filesystem::exists(folder, error)) return;
    // A file still held open (by a transfer that is ending) may keep it a moment.
    if (attempt < tries) std::this_thread::sleep_for(pause);
  }
}

Result<void> ensure_open(const PrinterSession& session) {
  if (session.closed()) return fail(session_closed);
  return {};
}

}  // namespace corvane::printer_lan
