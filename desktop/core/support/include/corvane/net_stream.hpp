#pragma once
// A TCP connection, plain or with TLS over it, whose every wait is raced
// against cancel signals through `poll` on their wake descriptors. The
// printer bridge's sockets and the relay connection both use it.
//
// Threads: one reader and one writer may use a stream at the same time (the
// TLS state is locked for a single attempt, never across a wait); `connect`
// and `start_tls` come before either. Failures say which way the wait ended:
// a cancel, the limit, or the network's own error (with its description).

#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvane/cancel_signal.hpp"
#include "corvane/http_client.hpp"

namespace corvane::net {

enum class Ending { cancelled, timed_out, failed };
struct StreamError {
  Ending ending;
  std::string text;
};
template <class T>
using StreamResult = std::expected<T, StreamError>;

using Signals = std::initializer_list<const CancelWatcher*>;

struct TlsOptions {
  std::string server_name;  // sent as server name indication; checked when verifying
  // Off: no check of the chain or the host name (the printers' own certificates).
  // On: the system's roots and `extra_ca_file` (PEM) vouch for the peer.
  bool verify = true;
  std::string extra_ca_file{};
};

class NetStream {
 public:
  // Connects to `host`:`port` within `limit`: an IPv4 or IPv6 address, or a
  // name looked up for both families first (the lookup raced against the
  // signals and the limit too), its addresses tried in turn. `seam` may
  // send the connection elsewhere (its routes) and ask other name servers.
  static StreamResult<std::unique_ptr<NetStream>> connect(const std::string& host,
                                                          std::uint16_t port,
                                                          std::chrono::milliseconds limit,
                                                          Signals cancels,
                                                          const http::NetworkSeam& seam = {});
  ~NetStream();
  NetStream(const NetStream&) = delete;
  NetStream& operator=(const NetStream&) = delete;

  // The TLS client handshake, at least TLS 1.2, within `limit`. A TLS
  // library that cannot be set up fails with `Ending::failed` and a text
  // starting "TLS set-up: ".
  StreamResult<void> start_tls(const TlsOptions& options, std::chrono::milliseconds limit,
                               Signals cancels);

  // The next bytes, up to `buffer.size()`, as soon as there are any; 0 at
  // the end of the stream. Waits as long as it takes, or until `deadline`.
  StreamResult<std::size_t> read(
      std::span<char> buffer, Signals cancels,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Every byte, within `limit`; a write that takes no byte is a failure.
  StreamResult<void> write(std::string_view bytes, std::chrono::milliseconds limit,
                           Signals cancels);
  // Sends bytes of `file` from `offset`, at most `count`, as many as the
  // connection takes at once (the system copies them: no buffer of ours),
  // after waiting within `limit` until it takes any. 0 when the file ends
  // at `offset`. Plain connections only: TLS fails with `Ending::failed`.
  StreamResult<std::size_t> send_file(int file, std::uint64_t offset, std::uint64_t count,
                                      std::chrono::milliseconds limit, Signals cancels);
  // Ends the write direction (TLS: with its close notice first); failures are ignored.
  void shutdown_write();

  // For a caller that polls the socket beside descriptors of its own: the
  // socket, and whether bytes already received wait inside TLS (then the
  // next `read` gives them without the socket turning readable).
  int descriptor() const { return fd_; }
  bool has_pending_bytes();

 private:
  friend class TcpListener;
  explicit NetStream(int fd) : fd_(fd) {}
  int fd_;
  std::mutex tls_mutex_;
  void* tls_ = nullptr;      // SSL*
  void* context_ = nullptr;  // SSL_CTX*
};

}  // namespace corvane::net
