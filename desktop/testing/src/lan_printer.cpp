/*
 * Plays two kinds of network printer on a PrinterListener inside a LanNamespace. HttpPrinter reads
 * one request per connection, records it and sends the handler's answer, which may be chunked or
 * break off into silence. StreamPrinter follows a script on a raw or TLS connection: handshake, an
 * opening burst, then echoing, collecting, stalling or resetting. Both record what they saw under
 * a mutex for the test to read.
 */
#include "corvane/testing/lan_printer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "corvane/testing/printer_listener.hpp"
#include "corvane/write_all.hpp"

namespace corvane::testing {

// Passes on the listener's error if the port cannot be opened. listener_ is stored before run() is
// called because serve() uses it. The raw pointer stays good when the unique_ptr is returned,
// since the printer itself does not move.
Result<std::unique_ptr<HttpPrinter>> HttpPrinter::start(LanNamespace& lan, std::uint16_t port,
                                                        Handler handler) {
  auto listener = PrinterListener::open(lan, port);
  if (!listener) return std::unexpected(listener.error());
  std::unique_ptr<HttpPrinter> printer(new HttpPrinter(std::move(handler)));
  printer->listener_ = std::move(*listener);
  printer->listener_->run([raw = printer.get()](int connection) { raw->serve(connection); });
  return printer;
}

HttpPrinter::HttpPrinter(Handler handler) : handler_(std::move(handler)) {}

HttpPrinter::~HttpPrinter() = default;

std::vector<std::string> HttpPrinter::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpPrinter::serve(int connection) {
  std::string received;
  std::size_t head_end = std::string::npos;
  char buffer[16384];
  while (true) {
    // Waits for data or for the listener's wake descriptor, with no time limit; without the second
    // entry an idle client would keep this call waiting.
    pollfd fds[2] = {{connection, POLLIN, 0}, {listener_->wake(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) break;
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
    if (head_end == std::string::npos) head_end = received.find("\r\n\r\n");
    // The substring keeps the last header's line break, so each header line passed on is
    // terminated. With head_end at 100 and a declared length of 20, reading stops at 124 bytes or
    // more.
    if (head_end != std::string::npos &&
        received.size() >= head_end + 4 + declared_length(received.substr(0, head_end + 2)))
      break;
  }
  // Without a full head there is nothing to answer. A request whose body was cut short does get
  // past here, and is recorded and answered with what arrived.
  if (head_end == std::string::npos) return;
  {
    std::lock_guard lock(mutex_);
    // Stored before the handler runs, so a client holding its answer can count on the request
    // being in requests().
    requests_.push_back(received);
  }
  const PrinterAnswer answer = handler_(received);
  if (answer.silence == PrinterAnswer::Silence::before_head)
    listener_->stay_silent();
  else {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                       reason_phrase(answer.status) + "\r\nConnection: close\r\n";
    // The length is announced even when silence follows the head, so the client is left waiting
    // for a body it was promised.
    head += answer.chunked ? "Transfer-Encoding: chunked\r\n"
                           : "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    head += "\r\n";
    if (write_all(connection, head)) {
      if (answer.silence == PrinterAnswer::Silence::after_head)
        listener_->stay_silent();
      else if (!answer.chunked)
        write_all(connection, answer.body);
      else {
        constexpr std::size_t piece = 65'536;
        // Sends pieces of at most 65,536 bytes, each after its size in hexadecimal. A body of
        // 100,000 bytes goes out as "10000" and "86a0", the second holding 34,464 bytes. An empty
        // body skips the loop, since a chunk of size zero would already mean the end.
        for (std::size_t at = 0; at < answer.body.size(); at += piece) {
          const std::string_view chunk = std::string_view(answer.body).substr(at, piece);
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
          if (!write_all(connection, size) || !write_all(connection, chunk) ||
              !write_all(connection, "\r\n"))
            break;
        }
        // The zero-sized chunk and the blank line after it end a chunked body.
        write_all(connection, "0\r\n\r\n");
      }
    }
  }
  // Ends only the sending direction, so the client sees the end of the answer; the descriptor is
  // not closed here.
  shutdown(connection, SHUT_WR);
}

}  // namespace corvane::testing

namespace corvane::testing {
namespace {

// Issues a certificate for "printer.test" and loads it into a new context. The caller owns the
// context; start() gives it to the StreamPrinter, whose destructor frees it. It is made whether or
// not the script uses TLS.
void* server_context(const TestCa& ca) {
  const auto issued = ca.issue({"printer.test"});
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* certificate = BIO_new_mem_buf(issued.certificate_pem.data(), -1);
  BIO* key = BIO_new_mem_buf(issued.key_pem.data(), -1);
  X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(context, x509);
  SSL_CTX_use_PrivateKey(context, pkey);
  X509_free(x509);
  EVP_PKEY_free(pkey);
  BIO_free(certificate);
  BIO_free(key);
  return context;
}

}  // namespace

Result<std::unique_ptr<StreamPrinter>> StreamPrinter::start(LanNamespace& lan, std::uint16_t port,
                                                            StreamScript script, const TestCa& ca) {
  auto listener = PrinterListener::open(lan, port);
  if (!listener) return std::unexpected(listener.error());
  std::unique_ptr<StreamPrinter> printer(new StreamPrinter(std::move(script), server_context(ca)));
  printer->listener_ = std::move(*listener);
  // The listener is captured by itself because reset() in the destructor clears listener_ before
  // it destroys the object. A connection still being served at that point could not reach the
  // listener through the member.
  printer->listener_->run([raw = printer.get(), listening = printer->listener_.get()](
                              int connection) { raw->serve(connection, *listening); });
  return printer;
}

StreamPrinter::StreamPrinter(StreamScript script, void* context)
    : script_(std::move(script)), context_(context) {}

StreamPrinter::~StreamPrinter() {
  // The listener goes before the context because its connections create their SSL objects from
  // context_.
  listener_.reset();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string StreamPrinter::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> StreamPrinter::server_names() const {
  std::lock_guard lock(mutex_);
  return server_names_;
}

std::size_t StreamPrinter::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Plays the script once for this connection. `usable` turns false when the handshake or the burst
// fails, and the later steps are then skipped.
void StreamPrinter::serve(int connection, const PrinterListener& listener) {
  using Security = StreamScript::Security;
  using Then = StreamScript::Then;
  {
    std::lock_guard lock(mutex_);
    ++connections_;
  }
  SSL* ssl = nullptr;
  bool usable = true;
  if (script_.security == Security::silent_handshake) {
    listener.stay_silent();
    usable = false;
  } else if (script_.security == Security::tls) {
    ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, connection);
    usable = SSL_accept(ssl) == 1;
    // Asked for even after a failed handshake, so a client that rejects the certificate can still
    // leave behind the name it requested.
    if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) {
      std::lock_guard lock(mutex_);
      server_names_.push_back(name);
    }
  }
  // Counts as sent only when the full length was written, whether through TLS or directly.
  const auto send = [&](std::string_view bytes) {
    if (!ssl) return write_all(connection, bytes);
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == int(bytes.size());
  };
  if (usable && !script_.burst.empty()) usable = send(script_.burst);
  // Both modes read and record what the client sends; they differ only in whether it is sent back.
  if (usable && (script_.then == Then::echo || script_.then == Then::silent)) {
    char buffer[16384];
    std::string arrived;
    while (!listener.going()) {
      const int got = ssl ? SSL_read(ssl, buffer, sizeof buffer)
                          : static_cast<int>(read(connection, buffer, sizeof buffer));
      if (got <= 0) break;
      {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
      }
      if (script_.then == Then::echo && !send({buffer, static_cast<std::size_t>(got)})) break;
      if (script_.hang_up_on.empty()) continue;
      // Collected across reads because the awaited text may arrive split: "EN" followed by "D"
      // matches "END" only once joined. Without such a text nothing is collected.
      arrived.append(buffer, static_cast<std::size_t>(got));
      if (arrived.find(script_.hang_up_on) != std::string::npos) break;
    }
  }
  if (usable && script_.then == Then::stall) listener.stay_silent();
  if (usable && script_.then == Then::reset) {
    // Lingering for zero seconds makes the later close send a reset and drop unsent data. The TLS
    // farewell is skipped on this path, so the client sees a broken connection and not an orderly
    // end.
    const linger abrupt{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  } else if (ssl && usable) {
    SSL_shutdown(ssl);
  }
  // Does nothing for a raw connection, where `ssl` is still null.
  SSL_free(ssl);
}

}  // namespace corvane::testing
