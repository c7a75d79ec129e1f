#pragma once
// The program's HTTP(S) client, over libcurl. One client object serves one
// thread at a time; make one per request sequence.
//
// Test seam: `NetworkSeam` sends connections for a host and port to another
// address (the URL, the Host header and the certificate's name stay as
// written) and adds a CA certificate, so that the program's exact URL checks
// run unchanged against loopback peers.
//
// Failures: a request that cannot be sent or whose answer breaks off gives the
// client's description of the error; a redirect that the settings refuse
// gives the refusal's own text; a body collected into the response that
// grows past `Settings::body_limit` gives `body_over_limit`. An HTTP status
// is never a failure.
//
// A redirect to another origin (scheme, host or port) never carries the
// request's credentials: "Authorization", "Proxy-Authorization" and
// "Cookie" go for the rest of the chain.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/url.hpp"

namespace corvane::http {

// What a body without a sink may hold unless the settings say otherwise.
inline constexpr std::size_t default_body_limit = 8 * 1024 * 1024;

// "the answer's body is larger than <limit> bytes"
std::string body_over_limit(std::size_t limit);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Route {
  std::string host;
  std::uint16_t port = 443;
  std::string to_host;
  std::uint16_t to_port = 0;
};

struct NetworkSeam {
  std::vector<Route> routes{};
  std::string extra_ca_file{};  // PEM; trusted besides the system's roots
  // "address:port", comma separated: the name servers the program's own
  // lookups ask instead of the system's (NetStream; not the HTTP client).
  std::string name_servers{};
};

struct Settings {
  std::chrono::milliseconds connect_timeout{30'000};
  // Longest wait for the next piece of an answer; no limit on the whole.
  std::chrono::milliseconds read_timeout{60'000};
  std::optional<std::chrono::milliseconds> total_timeout{};
  // Decides each redirect: `hops` is how many requests precede it in the
  // chain. Nothing means follow; a text refuses with that text. Without a
  // rule redirects are not followed and the 3xx answer is returned.
  std::function<std::optional<std::string>(const Url& target, int hops)> redirect{};
  // The most a body collected into the response may hold; a sink keeps its
  // own count.
  std::size_t body_limit = default_body_limit;
  // False: no proxy at all, whatever the environment's proxy variables say.
  bool environment_proxy = true;
  NetworkSeam seam{};
};

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  std::string body{};
};

struct Response {
  long status = 0;
  Headers headers;   // names lower-cased, in arrival order
  std::string body;  // empty when a body sink took the bytes
  std::string url;   // the address that answered, after redirects

  std::optional<std::string> header(std::string_view name) const;
};

// Streaming: `head` sees the final answer's status and headers as soon as
// they have arrived and may stop the transfer by returning false; `data`
// takes each piece of the body and may stop it the same way. A stopped
// transfer fails with `stopped_text`. With `piece_timeout`, a body whose next
// piece is that long in coming (counted from the head, then from each piece)
// fails with `piece_timeout_text`; the check runs about once a second.
struct Sink {
  std::function<bool(const Response& head)> head;
  std::function<bool(std::span<const char> piece)> data;
  std::string stopped_text = "transfer stopped";
  std::optional<std::chrono::milliseconds> piece_timeout{};
  std::string piece_timeout_text = "the answer stalled";
};

class Client {
 public:
  explicit Client(Settings settings);
  ~Client();
  // False when the underlying handle could not be made: every send fails.
  bool usable() const { return curl_ != nullptr; }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Without a sink the body is collected into the response. `cancel`, when
  // given, is polled while waiting and ends the transfer as stopped.
  Result<Response> send(const Request& request, const Sink* sink = nullptr,
                        const std::atomic<bool>* cancel = nullptr);

 private:
  Settings settings_;
  void* curl_;
};

}  // namespace corvane::http
