/*
 * Opens TCP streams and moves bytes over them, plainly or through OpenSSL, with cancel signals and
 * a deadline bounding the waits. The socket is non-blocking, so an operation tries first, and when
 * the kernel or OpenSSL cannot go on it sleeps in wait_for and tries again. start_tls sets tls_,
 * and from then on read and write go through the SSL object instead of the bare socket. That
 * object is shared by reader and writer, so they take tls_mutex_ for each try and drop it before
 * waiting. start_tls takes no lock and must finish before other threads use the stream.
 */
#include "corvane/net_stream.hpp"

#include "descriptor_wait.hpp"
#include "name_lookup.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "corvane/sigpipe_held.hpp"

namespace corvane::net {

using namespace detail;

namespace {

// Takes the oldest entry of this thread's OpenSSL error queue and empties the rest, since
// leftovers would mislead the next SSL_get_error.
std::string tls_reason(const char* what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[256] = "no reason given";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + text;
}

// A socket connected to `address`; closed again on every failure.
StreamResult<int> connected_socket(const Address& address, Signals cancels,
                                   Clock::time_point deadline) {
  const int fd = socket(address.socket.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_failure(errno);
  const auto failed = [fd](std::unexpected<StreamError> failure) {
    close(fd);
    return failure;
  };
  // A non-blocking connect may succeed at once; otherwise EINPROGRESS means the handshake goes on
  // and the socket turns writable when it ends, well or badly.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.socket), address.length) == 0)
    return fd;
  if (errno != EINPROGRESS) return failed(system_failure(errno));
  if (auto writable = wait_for(fd, POLLOUT, cancels, deadline); !writable)
    return failed(std::unexpected(writable.error()));
  // Writable does not mean connected: a refused connection also wakes the wait, and its error
  // number arrives in `error`, not in errno.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    return failed(system_failure(errno));
  if (error != 0) return failed(system_failure(error));
  return fd;
}

}  // namespace

StreamResult<std::unique_ptr<NetStream>> NetStream::connect(const std::string& host,
                                                            std::uint16_t port,
                                                            std::chrono::milliseconds limit,
                                                            Signals cancels,
                                                            const http::NetworkSeam& seam) {
  // One deadline covers the lookup and all connection tries together, so a slow address leaves
  // less time for those after it.
  const auto deadline = Clock::now() + limit;
  std::string target = host;
  // The first route matching both host and port wins. The break also keeps the rewritten port from
  // being compared with later routes.
  for (const auto& route : seam.routes)
    if (route.host == host && route.port == port) {
      target = route.to_host;
      port = route.to_port;
      break;
    }
  if (any_cancelled(cancels)) return ended(Ending::cancelled, "cancelled");
  const auto addresses = look_up(target, port, cancels, deadline, seam.name_servers);
  if (!addresses) return std::unexpected(addresses.error());
  std::unexpected<StreamError> failure = ended(Ending::failed, "cannot connect to " + target);
  // Every address in turn until one takes the connection; a cancel or the
  // limit ends the tries.
  for (const auto& address : *addresses) {
    auto fd = connected_socket(address, cancels, deadline);
    if (fd) return std::unique_ptr<NetStream>(new NetStream(*fd));
    // Only a plain failure moves on to the next address; when all fail, the caller gets the last
    // one's error.
    if (fd.error().ending != Ending::failed) return std::unexpected(fd.error());
    failure = std::unexpected(fd.error());
  }
  return failure;
}

// SSL_set_fd leaves the descriptor with the stream, so it is closed here, after the SSL object
// that uses it. Both OpenSSL frees accept null, which covers a stream that never started TLS.
NetStream::~NetStream() {
  SSL_free(static_cast<SSL*>(tls_));
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  close(fd_);
}

// Call at most once per stream, as it overwrites context_ and tls_. Both are stored before they
// are checked, so the destructor frees them after a failure too.
StreamResult<void> NetStream::start_tls(const TlsOptions& options, std::chrono::milliseconds limit,
                                        Signals cancels) {
  const auto deadline = Clock::now() + limit;
  auto* context = SSL_CTX_new(TLS_client_method());
  context_ = context;
  if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1)
    return ended(Ending::failed, tls_reason("TLS set-up: "));
  // A peer that just drops the connection ends the stream as a close notice would.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Lets a repeated SSL_write_ex pass the same bytes from another address than the try that had to
  // wait.
  SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (options.verify) {
    // The extra CA file adds to the system's certificates and does not replace them.
    if (SSL_CTX_set_default_verify_paths(context) != 1 ||
        (!options.extra_ca_file.empty() &&
         SSL_CTX_load_verify_locations(context, options.extra_ca_file.c_str(), nullptr) != 1))
      return ended(Ending::failed, tls_reason("TLS set-up: "));
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  }
  auto* ssl = SSL_new(context);
  tls_ = ssl;
  // The server name is sent to the peer in any case, but matched against its certificate only when
  // verifying.
  if (!ssl || SSL_set_fd(ssl, fd_) != 1 ||
      SSL_set_tlsext_host_name(ssl, options.server_name.c_str()) != 1 ||
      (options.verify && SSL_set1_host(ssl, options.server_name.c_str()) != 1))
    return ended(Ending::failed, tls_reason("TLS set-up: "));
  while (true) {
    const int done = SSL_connect(ssl);
    if (done == 1) return {};
    const int why = SSL_get_error(ssl, done);
    if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE)
      return ended(Ending::failed, tls_reason("TLS handshake: "));
    const short events = why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    if (auto ready = wait_for(fd_, events, cancels, deadline); !ready)
      return std::unexpected(ready.error());
  }
}

// Returns as soon as some bytes are there, possibly fewer than the buffer holds; 0 means the peer
// ended the stream, or that a plain read got an empty buffer. It tries before waiting because
// OpenSSL may already hold decrypted bytes that a poll of the socket would not show.
StreamResult<std::size_t> NetStream::read(std::span<char> buffer, Signals cancels,
                                          std::optional<Clock::time_point> deadline) {
  while (true) {
    if (any_cancelled(cancels)) return ended(Ending::cancelled, "cancelled");
    short events = POLLIN;
    if (!tls_) {
      const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return system_failure(errno);
    } else {
      std::unique_lock lock(tls_mutex_);
      std::size_t got = 0;
      auto* ssl = static_cast<SSL*>(tls_);
      const int done = SSL_read_ex(ssl, buffer.data(), buffer.size(), &got);
      if (done == 1) return got;
      const int why = SSL_get_error(ssl, done);
      if (why == SSL_ERROR_ZERO_RETURN) return 0;
      // TLS may have to send protocol data before it can read on, so a read can wait for
      // writability, and a write for readability.
      if (why == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
      else if (why != SSL_ERROR_WANT_READ)
        return ended(Ending::failed, tls_reason("TLS read: "));
    }
    if (auto ready = wait_for(fd_, events, cancels, deadline); !ready)
      return std::unexpected(ready.error());
  }
}

// Returns success only once all bytes are handed over; after an error or cancel, part of them may
// already be sent. Empty input succeeds without touching the socket.
StreamResult<void> NetStream::write(std::string_view bytes, std::chrono::milliseconds limit,
                                    Signals cancels) {
  const auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    if (any_cancelled(cancels)) return ended(Ending::cancelled, "cancelled");
    short events = POLLOUT;
    if (!tls_) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // A zero return sets no errno, so it must be caught before the errno test below.
      if (sent == 0) return ended(Ending::failed, "the connection took no byte");
      if (sent > 0) {
        // If send takes 4,000 of 10,000 bytes, the next round offers the remaining 6,000.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return system_failure(errno);
    } else {
      std::unique_lock lock(tls_mutex_);
      std::size_t sent = 0;
      auto* ssl = static_cast<SSL*>(tls_);
      const int done = SSL_write_ex(ssl, bytes.data(), bytes.size(), &sent);
      if (done == 1) {
        bytes.remove_prefix(sent);
        continue;
      }
      const int why = SSL_get_error(ssl, done);
      if (why == SSL_ERROR_WANT_READ)
        events = POLLIN;
      else if (why != SSL_ERROR_WANT_WRITE)
        return ended(Ending::failed, tls_reason("TLS write: "));
    }
    if (auto ready = wait_for(fd_, events, cancels, deadline); !ready)
      return std::unexpected(ready.error());
  }
  return {};
}

// Makes one successful transfer and returns its size, so the caller repeats with offset and count
// advanced. Asked for 3 GiB, it moves at most 1 GiB (1ull << 30) per call. 0 means nothing was
// left at `offset`, or `count` was 0.
StreamResult<std::size_t> NetStream::send_file(int file, std::uint64_t offset, std::uint64_t count,
                                               std::chrono::milliseconds limit, Signals cancels) {
  // sendfile writes straight to the socket and would put unencrypted bytes into the TLS stream.
  if (tls_) return ended(Ending::failed, "a file cannot be sent as is over TLS");
  const auto deadline = Clock::now() + limit;
  while (true) {
    if (any_cancelled(cancels)) return ended(Ending::cancelled, "cancelled");
    // Passing the offset by pointer leaves the file's own position alone.
    auto at = static_cast<off_t>(offset);
    // One call moves at most about 2 GiB whatever is asked.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, 1ull << 30));
    ssize_t sent = 0;
    {
      // sendfile takes no flag against the signal, as send does.
      const SigpipeHeld held;
      sent = sendfile(fd_, file, &at, wanted);
    }
    if (sent >= 0) return static_cast<std::size_t>(sent);
    // errno is still sendfile's here, because SigpipeHeld's destructor restores it.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return system_failure(errno);
    if (auto ready = wait_for(fd_, POLLOUT, cancels, deadline); !ready)
      return std::unexpected(ready.error());
  }
}

// Tells whether decrypted bytes wait inside OpenSSL, where polling the descriptor cannot see them.
// A plain stream keeps none outside the kernel.
bool NetStream::has_pending_bytes() {
  if (!tls_) return false;
  std::lock_guard lock(tls_mutex_);
  return SSL_pending(static_cast<SSL*>(tls_)) > 0;
}

// Sends the TLS close notice before closing the sending side, since nothing can follow that. The
// receiving side stays open, and a failed notice is ignored.
void NetStream::shutdown_write() {
  if (tls_) {
    std::lock_guard lock(tls_mutex_);
    SSL_shutdown(static_cast<SSL*>(tls_));
    ERR_clear_error();
  }
  shutdown(fd_, SHUT_WR);
}

}  // namespace corvane::net
