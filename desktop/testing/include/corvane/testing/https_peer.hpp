#pragma once
// A loopback HTTPS server with a certificate from a test CA, standing in for
// the program's outside services. Point the client at it with
// `seam_for(host)`: the URL keeps the service's real host name, the
// connection goes to this peer, and the CA file makes its certificate valid.
//
// Threads: the peer accepts on a thread of its own and answers each
// connection on another; `handler` runs there. Requests are recorded in
// arrival order; the records are copies.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/http_client.hpp"
#include "corvane/testing/loopback_acceptor.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::testing {

// A certificate authority made fresh for one test, with its certificate in a PEM file.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  const std::filesystem::path& ca_file() const { return ca_file_; }

  struct Issued {
    std::string certificate_pem;
    std::string key_pem;
  };
  // A server certificate for these DNS names (and the address 127.0.0.1).
  Issued issue(const std::vector<std::string>& names) const;

 private:
  TempDir dir_;
  std::filesystem::path ca_file_;
  void* key_;
  void* certificate_;
};

// A TLS server context (an SSL_CTX*) with a certificate of `ca` for `names`.
void* tls_server_context(const TestCa& ca, const std::vector<std::string>& names);

// A TCP socket listening on 127.0.0.1 at a port the system picks (`port`).
int loopback_listener(std::uint16_t& port);

struct PeerRequest {
  std::string method;
  std::string target;     // path and query as sent
  http::Headers headers;  // names lower-cased
  std::string body{};
  std::string header(std::string_view name) const;
};

// The reason phrase of an HTTP status line ("Status" for one not listed).
const char* reason_phrase(int status);

struct PeerResponse {
  int status = 200;
  http::Headers headers{};
  std::string body{};
  // No Content-Length: the body ends where the connection does.
  bool close_delimited = false;
  // A stalled answer: `rest` follows the body once `pause` has passed.
  std::chrono::milliseconds pause{};
  std::string rest{};
  // Runs on the connection's thread once the body has gone out; until it
  // returns the connection stays open and nothing more is sent.
  std::function<void()> after_body{};
  // More of the body, made while it is sent (after `body` and `rest`): it
  // is handed a sender, which is false once the client has gone.
  std::function<void(const std::function<bool(std::string_view)>& send)> stream{};
};

class HttpsPeer {
 public:
  using Handler = std::function<PeerResponse(const PeerRequest&)>;

  HttpsPeer(const TestCa& ca, std::vector<std::string> names, Handler handler);
  ~HttpsPeer();
  HttpsPeer(const HttpsPeer&) = delete;
  HttpsPeer& operator=(const HttpsPeer&) = delete;

  std::uint16_t port() const { return acceptor_->port(); }
  // Sends `host:port` (443 unless said) here and trusts the test CA.
  http::NetworkSeam seam_for(const std::string& host, std::uint16_t port = 443) const;
  std::vector<PeerRequest> requests() const;

 private:
  void serve(int connection);

  const std::string ca_file_;
  Handler handler_;
  void* context_;
  mutable std::mutex mutex_;
  std::vector<PeerRequest> requests_;
  // Last: it goes first, with every connection's thread.
  std::optional<LoopbackAcceptor> acceptor_;
};

}  // namespace corvane::testing
