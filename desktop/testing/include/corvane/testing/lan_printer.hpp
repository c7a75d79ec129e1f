#pragma once
// Fake printers on the test LAN of a `LanNamespace`: they listen at its
// `peer_address` inside the namespace, so only that private address reaches
// them, as the bridge's real printers are reached.
//
// Threads: each printer accepts on a thread of its own and serves every
// connection on another; the handler runs there. A silent printer stays
// silent until it goes. Records are copies.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/lan_namespace.hpp"

namespace corvane::testing {

// Accepts connections inside the LAN and serves each on a thread of its own.
class PrinterListener;

// What the HTTP printer sends back.
struct PrinterAnswer {
  int status = 200;
  std::string body{};
  // Chunked transfer coding instead of a declared length.
  bool chunked = false;
  enum class Silence { none, before_head, after_head } silence = Silence::none;
};

class HttpPrinter {
 public:
  // Gets the raw request (head and body) as it arrived.
  using Handler = std::function<PrinterAnswer(const std::string& raw_request)>;

  // Listens at the LAN's peer address and `port`; fails with the system's reason.
  static Result<std::unique_ptr<HttpPrinter>> start(LanNamespace& lan, std::uint16_t port,
                                                    Handler handler);
  ~HttpPrinter();
  HttpPrinter(const HttpPrinter&) = delete;
  HttpPrinter& operator=(const HttpPrinter&) = delete;

  std::vector<std::string> requests() const;

 private:
  explicit HttpPrinter(Handler handler);
  void serve(int connection);

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<PrinterListener> listener_;  // last: it goes first, with its threads
};

// What a stream printer does with each connection.
struct StreamScript {
  // `tls`: a certificate from the test CA; `silent_handshake`: accepts the
  // connection and never answers the TLS handshake.
  enum class Security { plain, tls, silent_handshake } security = Security::plain;
  std::string burst{};  // sent at once when connected
  // Afterwards: send back what arrives, take it in silence, read nothing at
  // all (until the printer goes), end the connection, or reset it.
  enum class Then { echo, silent, stall, close, reset } then = Then::echo;
  // Echo or silent: a connection on which this arrives is ended there.
  std::string hang_up_on{};
};

class StreamPrinter {
 public:
  static Result<std::unique_ptr<StreamPrinter>> start(LanNamespace& lan, std::uint16_t port,
                                                      StreamScript script, const TestCa& ca);
  ~StreamPrinter();
  StreamPrinter(const StreamPrinter&) = delete;
  StreamPrinter& operator=(const StreamPrinter&) = delete;

  // What arrived, all connections together in arrival order.
  std::string received() const;
  // The server names that TLS clients asked for.
  std::vector<std::string> server_names() const;
  std::size_t connections() const;

 private:
  StreamPrinter(StreamScript script, void* context);
  // Takes the listener from its caller: while the listener goes, joining the
  // connections, `listener_` is already empty.
  void serve(int connection, const PrinterListener& listener);

  const StreamScript script_;
  void* context_;  // SSL_CTX*
  mutable std::mutex mutex_;
  std::string received_;
  std::vector<std::string> server_names_;
  std::size_t connections_ = 0;
  std::unique_ptr<PrinterListener> listener_;  // last: it goes first, with its threads
};

}  // namespace corvane::testing
