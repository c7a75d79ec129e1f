/*
 * Runs TLS servers on the loopback interface for tests, with certificates from a throwaway
 * authority. A TestCa signs leaf certificates, tls_server_context() loads one into an OpenSSL
 * context, and HttpsPeer hands that context to each connection its acceptor takes. A connection
 * carries one request: it is read to its declared length, recorded under the mutex, passed to the
 * handler and answered, then closed. Setup errors that are checked abort the process, while a
 * client that fails merely ends its own connection.
 */
#include "corvane/testing/https_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace corvane::testing {
namespace {

// Prints OpenSSL's queued errors first, since they usually name the real cause, then the caller's
// own words. It does not return, so code after a check that calls it may rely on the checked
// value.
[[noreturn]] void broken(const char* what) {
  ERR_print_errors_fp(stderr);
  std::fprintf(stderr, "test peer: %s\n", what);
  std::abort();
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) broken("no key");
  return key;
}

// Builds the extension from OpenSSL's configuration syntax, so `value` may start with "critical,".
// The context carries issuer and subject because "hash" is computed from the subject's public key
// and "keyid" is taken from the issuer's certificate. The key must therefore be set on the
// certificate before this runs.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension || !X509_add_ext(certificate, extension, -1)) broken("extension");
  // X509_add_ext stored a copy, so this one still has to be freed here.
  X509_EXTENSION_free(extension);
}

// Leaves the certificate unsigned and without an issuer; the caller sets the issuer, adds
// extensions and signs, and then owns the result.
X509* new_certificate(EVP_PKEY* key, const std::string& common_name, long serial) {
  X509* certificate = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  // Validity starts an hour in the past, so a clock that runs slightly behind still accepts the
  // certificate. It ends seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return certificate;
}

// Lets `write` fill a memory BIO and returns the text. BIO_get_mem_data only lends a pointer into
// the BIO, so the bytes are copied out before BIO_free.
template <class Write>
std::string pem(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!write(bio)) broken("pem");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

std::string lower(std::string text) {
  // Taking the character as unsigned matters: std::tolower is undefined for negative values, which
  // a plain char above 127 can have.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

TestCa::TestCa() : ca_file_(dir_.path() / "ca.pem") {
  auto* key = new_key();
  X509* certificate = new_certificate(key, "corvane test CA", 1);
  // Issuer and subject are the same name, which makes this a self-signed root.
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  add_extension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Leaf certificates refer back to this identifier: issue() asks for "keyid", which OpenSSL reads
  // from here.
  add_extension(certificate, certificate, NID_subject_key_identifier, "hash");
  // The signature covers the names, dates and extensions, so signing has to follow the last change
  // to them.
  if (!X509_sign(certificate, key, EVP_sha256())) broken("sign CA");
  // The stream is a temporary, so it is flushed and closed at the end of this statement and a
  // reader of ca_file_ finds the whole certificate.
  std::ofstream(ca_file_) << pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
  key_ = key;
  certificate_ = certificate;
}

TestCa::~TestCa() {
  X509_free(static_cast<X509*>(certificate_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

TestCa::Issued TestCa::issue(const std::vector<std::string>& names) const {
  auto* ca_key = static_cast<EVP_PKEY*>(key_);
  auto* ca = static_cast<X509*>(certificate_);
  EVP_PKEY* key = new_key();
  // Shared by all TestCa objects in the process and atomic, so concurrent calls get different
  // serials. It starts at 2 because the authority's own certificate uses 1.
  static std::atomic<long> serial = 2;
  X509* certificate = new_certificate(key, names.empty() ? "localhost" : names.front(), serial++);
  X509_set_issuer_name(certificate, X509_get_subject_name(ca));
  std::string alt = "IP:127.0.0.1";
  for (const auto& name : names) alt += ",DNS:" + name;
  add_extension(certificate, ca, NID_subject_alt_name, alt);
  add_extension(certificate, ca, NID_basic_constraints, "CA:FALSE");
  add_extension(certificate, ca, NID_ext_key_usage, "serverAuth");
  add_extension(certificate, ca, NID_authority_key_identifier, "keyid");
  if (!X509_sign(certificate, ca_key, EVP_sha256())) broken("sign");
  Issued issued{pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); }),
                pem([&](BIO* bio) {
                  return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
                })};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return issued;
}

// Returns an SSL_CTX as void*, which the caller must release with SSL_CTX_free. The context takes
// its own references to certificate and key, so the local ones are freed before returning.
void* tls_server_context(const TestCa& ca, const std::vector<std::string>& names) {
  const auto issued = ca.issue(names);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  // Length -1 makes OpenSSL measure the text up to its terminating null. The BIO reads the string
  // in place, so `issued` has to outlive it.
  BIO* certificate_bio = BIO_new_mem_buf(issued.certificate_pem.data(), -1);
  BIO* key_bio = BIO_new_mem_buf(issued.key_pem.data(), -1);
  X509* certificate = PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  if (!SSL_CTX_use_certificate(context, certificate) || !SSL_CTX_use_PrivateKey(context, key))
    broken("server certificate");
  X509_free(certificate);
  EVP_PKEY_free(key);
  BIO_free(certificate_bio);
  BIO_free(key_bio);
  return context;
}

int loopback_listener(std::uint16_t& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    broken("listen");
  port = ntohs(address.sin_port);
  return listener;
}

// Matches without regard to case, because serve() stored the names in lower case. The first of
// several equal headers wins, and a missing header looks the same as an empty one.
std::string PeerRequest::header(std::string_view name) const {
  const std::string wanted = lower(std::string(name));
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return {};
}

HttpsPeer::HttpsPeer(const TestCa& ca, std::vector<std::string> names, Handler handler)
    : ca_file_(ca.ca_file().string()),
      handler_(std::move(handler)),
      context_(tls_server_context(ca, names)) {
  // Started in the constructor body, after handler_ and context_ are set, because a connection may
  // be served as soon as the acceptor exists.
  acceptor_.emplace([this](int connection) -> std::function<void()> {
    return [this, connection] { serve(connection); };
  });
}

HttpsPeer::~HttpsPeer() {
  // Destroying the acceptor joins its connection threads. Those threads use context_, so it can be
  // freed only afterwards.
  acceptor_.reset();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

// Pairs the name and port a client believes it is calling with the loopback port really listened
// on, and adds the authority's file so the client can verify the certificate.
http::NetworkSeam HttpsPeer::seam_for(const std::string& host, std::uint16_t port) const {
  return {{{host, port, "127.0.0.1", acceptor_->port()}}, ca_file_};
}

// Returns a copy taken under the lock, since connection threads may append at the same moment.
std::vector<PeerRequest> HttpsPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsPeer::serve(int connection) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, connection);
  // A client that gives up mid-handshake or mid-request just ends the connection.
  timeval patience{30, 0};
  // Limits each wait for data to 30 seconds, so a client that goes quiet cannot hold this thread,
  // and the join in the acceptor's destructor, forever.
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string received;
  PeerRequest request;
  bool complete = false;
  if (SSL_accept(ssl) == 1) {
    char buffer[16384];
    std::size_t head_end = std::string::npos, body_length = 0;
    while (!complete) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      // The head is parsed once, when its blank line has arrived; later reads only add body bytes.
      if (head_end == std::string::npos) {
        head_end = received.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        std::size_t line_end = received.find("\r\n");
        const std::string line = received.substr(0, line_end);
        const std::size_t space = line.find(' ');
        request.method = line.substr(0, space);
        // Takes what lies between the first and last space. In "GET /a HTTP/1.1" these are at 3
        // and 6, so two characters from position 4 give "/a".
        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
        // `line_end` sits on the line break before the next header. The last header's break is at
        // head_end itself, which ends the loop; a request without headers starts there and skips
        // it.
        while (line_end < head_end) {
          const std::size_t next = received.find("\r\n", line_end + 2);
          const std::string header = received.substr(line_end + 2, next - line_end - 2);
          const std::size_t colon = header.find(':');
          if (colon != std::string::npos) {
            std::string value = header.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(lower(header.substr(0, colon)), value);
          }
          line_end = next;
        }
        const std::string length = request.header("content-length");
        body_length = length.empty() ? 0 : std::stoul(length);
      }
      // The 4 is the blank line's "\r\n\r\n". With head_end at 50 and a length of 5, the request
      // is complete at 59 bytes.
      complete = received.size() >= head_end + 4 + body_length;
      if (complete) request.body = received.substr(head_end + 4, body_length);
    }
  }
  if (complete) {
    {
      // Recorded before the handler runs, so a client that has its response will find the request
      // in requests(). The lock is dropped first, which lets a handler call requests() itself.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const PeerResponse response = handler_(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      reason_phrase(response.status) + "\r\nConnection: close\r\n";
    // Without a length the client takes the end of the connection as the end of the body.
    // Otherwise the length counts `rest` too, though it is sent later.
    if (!response.close_delimited)
      out +=
          "Content-Length: " + std::to_string(response.body.size() + response.rest.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n" + response.body;
    // Head and first body part leave together; after_body then runs before the pause and before
    // `rest`, so a test can act while the response is still partial.
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
    if (response.after_body) response.after_body();
    if (!response.rest.empty()) {
      std::this_thread::sleep_for(response.pause);
      SSL_write(ssl, response.rest.data(), static_cast<int>(response.rest.size()));
    }
    // The callback handed to `stream` returns false once a write fails, which tells the producer
    // that the client is gone.
    if (response.stream)
      response.stream([ssl](std::string_view piece) {
        return SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) > 0;
      });
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // SSL_free leaves a descriptor given through SSL_set_fd open, so it is closed separately.
  close(connection);
}

}  // namespace corvane::testing
