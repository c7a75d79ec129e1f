#include "corvane/printer_lan/pull_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "corvane/ascii.hpp"
#include "corvane/descriptor.hpp"
#include "corvane/host/host.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/print_file.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/random.hpp"
#include "corvane/tcp_listener.hpp"
#include "corvane/udp_socket.hpp"
#include "corvane/utf8.hpp"

namespace corvane::printer_lan {
namespace {

using Kind = RangeRequest::Kind;
constexpr std::size_t coverage_limit = 256;
constexpr int listen_backlog = 128;
// A failing accept (descriptors used up) waits this long instead of spinning.
constexpr auto accept_pause = std::chrono::milliseconds(50);

std::optional<std::uint64_t> range_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct Interval {
  std::uint64_t start;
  std::uint64_t end;
};

// Adds `piece` to the sorted, merged intervals, keeping the first 256;
// gives the covered prefix of the file.
std::uint64_t cover(std::vector<Interval>& covered, Interval piece) {
  covered.push_back(piece);
  std::ranges::sort(covered, {}, &Interval::start);
  std::size_t kept = 0;
  for (const Interval& next : covered) {
    if (kept > 0 && next.start <= covered[kept - 1].end)
      covered[kept - 1].end = std::max(covered[kept - 1].end, next.end);
    else
      covered[kept++] = next;
  }
  covered.resize(std::min(kept, coverage_limit));
  return covered.front().start == 0 ? covered.front().end : 0;
}

// One server: what its accept task and its connection tasks share.
struct PullRun {
  PullRun(host::Host& app, std::shared_ptr<PrinterSession> session,
          std::shared_ptr<PullServer> entry, const BridgeSettings& settings)
      : app(app),
        session(std::move(session)),
        entry(std::move(entry)),
        stopped(this->entry->stop.watcher()),
        closed(this->session->closed_signal()),
        printer(dotted(this->session->address())),
        head_limit(settings.pull_head_limit),
        write_limit(settings.write_limit) {}

  bool ending() const { return stopped.cancelled() || closed.cancelled(); }

  host::Host& app;
  const std::shared_ptr<PrinterSession> session;
  const std::shared_ptr<PullServer> entry;
  const CancelWatcher stopped;
  const CancelWatcher closed;
  const std::string printer;
  const std::chrono::milliseconds head_limit;
  const std::chrono::milliseconds write_limit;
  std::counting_semaphore<pull_connection_limit> free_connections{pull_connection_limit};
  Guarded<std::vector<Interval>> coverage;
};

// One of a server's four connection places, given back when it goes.
struct ConnectionPlace {
  explicit ConnectionPlace(std::shared_ptr<PullRun> run) : run(std::move(run)) {}
  ~ConnectionPlace() { run->free_connections.release(); }
  ConnectionPlace(const ConnectionPlace&) = delete;
  ConnectionPlace& operator=(const ConnectionPlace&) = delete;
  std::shared_ptr<PullRun> run;
};

struct PullRequest {
  bool body = true;  // false for HEAD
  std::optional<std::string> range;
};

bool http_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> request_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && http_space(line[at])) ++at;
    const std::size_t from = at;
    while (at < line.size() && !http_space(line[at])) ++at;
    if (at > from) words.push_back(line.substr(from, at - from));
  }
  return words;
}

// The request head without its blank line, if it asks for `path` as it must.
std::optional<PullRequest> read_request(std::string_view head, std::string_view path) {
  if (!utf8::valid(head)) return std::nullopt;
  const std::size_t line_end = std::min(head.find("\r\n"), head.size());
  const auto words = request_words(head.substr(0, line_end));
  if (words.size() != 3 || (words[0] != "GET" && words[0] != "HEAD") || words[1] != path ||
      (words[2] != "HTTP/1.0" && words[2] != "HTTP/1.1"))
    return std::nullopt;
  PullRequest request{words[0] == "GET", std::nullopt};
  std::size_t at = line_end;
  while (at < head.size()) {
    at += 2;
    const std::size_t end = std::min(head.find("\r\n", at), head.size());
    const std::string_view line = head.substr(at, end - at);
    at = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (ascii::lower(line.substr(0, colon)) != "range") continue;
    if (request.range) return std::nullopt;
    request.range = std::string(utf8::trim_space(line.substr(colon + 1)));
  }
  return request;
}

std::string answer_head(const RangeRequest& asked, std::uint64_t size) {
  const std::string total = std::to_string(size);
  if (asked.kind == Kind::unsatisfiable)
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + total +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const bool part = asked.kind == Kind::range;
  const std::uint64_t start = part ? asked.start : 0;
  const std::uint64_t end = part ? asked.end : size;
  std::string head = part ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK";
  head += "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
          std::to_string(end - start) + "\r\nAccept-Ranges: bytes\r\n";
  if (part)
    head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/" +
            total + "\r\n";
  return head + "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// The head, up to its blank line; nothing for a connection that must just close.
std::optional<std::string> read_head(PullRun& run, net::NetStream& stream) {
  std::string head;
  std::array<char, 1024> piece{};
  // One limit for the whole head, so a head sent a byte at a time runs out too.
  const auto deadline = std::chrono::steady_clock::now() + run.head_limit;
  while (true) {
    const auto got = stream.read(piece, {&run.stopped, &run.closed}, deadline);
    if (!got || *got == 0) return std::nullopt;
    head.append(piece.data(), *got);
    const std::size_t blank = head.find("\r\n\r\n");
    if (blank != std::string::npos) {
      if (blank + 4 > pull_head_size_limit) return std::nullopt;
      head.resize(blank);
      return head;
    }
    if (head.size() >= pull_head_size_limit) return std::nullopt;
  }
}

// The system moves the bytes from the file to the socket, as many at a
// time as the socket takes; each step is checked, covered and reported.
void send_body(PullRun& run, net::NetStream& stream, std::uint64_t position, std::uint64_t end) {
  const Descriptor file(open(run.entry->file->path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return;
  const std::uint64_t size = run.entry->file->size;
  while (position < end) {
    if (run.ending()) return;
    const auto sent = stream.send_file(file.get(), position, end - position, run.write_limit,
                                       {&run.stopped, &run.closed});
    // A file that became shorter ends the answer early: the printer sees a short body.
    if (!sent || *sent == 0) return;
    const auto covered = run.coverage.with([&](auto& intervals) {
      return cover(intervals, {position, position + *sent});
    });
    if (covered && !run.session->closed())
      emit_event(run.app, "progress",
                 {{"id", run.entry->request_id}, {"bytes", *covered}, {"total", size}});
    position += *sent;
  }
}

void serve_file_request(PullRun& run, net::NetStream& stream) {
  if (run.ending()) return;
  const auto head = read_head(run, stream);
  if (!head) return;
  const auto asked = read_request(*head, run.entry->path);
  if (!asked) return;
  const std::uint64_t size = run.entry->file->size;
  const RangeRequest range = parse_range(asked->range, size);
  if (!stream.write(answer_head(range, size), run.write_limit, {&run.stopped, &run.closed})) return;
  if (range.kind == Kind::unsatisfiable || !asked->body) return;
  if (range.kind == Kind::range)
    send_body(run, stream, range.start, range.end);
  else
    send_body(run, stream, 0, size);
}

void file_server_accept(const std::shared_ptr<PullRun>& run,
                        const std::shared_ptr<net::TcpListener>& listener) {
  while (!run->ending()) {
    auto accepted = listener->accept({&run->stopped, &run->closed});
    if (!accepted) {
      if (accepted.error().ending == net::Ending::cancelled) return;
      std::this_thread::sleep_for(accept_pause);
      continue;
    }
    // Anything else is closed at once, as the stream goes out of scope.
    if (accepted->peer != run->printer || run->session->closed()) continue;
    if (!run->free_connections.try_acquire()) continue;
    auto place = std::make_shared<ConnectionPlace>(run);
    std::shared_ptr<net::NetStream> stream = std::move(accepted->stream);
    run->app.spawn_blocking(
        [place = std::move(place), stream] { serve_file_request(*place->run, *stream); });
  }
}

Result<std::string> local_address_toward(const BridgeSettings& settings,
                                         const std::string& printer) {
  if (settings.local_address_toward) return settings.local_address_toward(printer);
  auto socket = net::UdpSocket::connect(printer, pull_route_port);
  if (!socket) return fail(std::move(socket.error().text));
  auto local = (*socket)->local_address();
  if (!local) return fail(std::move(local.error().text));
  return std::move(*local);
}

// An IPv4 address other than 0.0.0.0 and loopback: one the printer can reach.
bool servable(const std::string& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  const std::uint32_t host = ntohl(parsed.s_addr);
  return host != 0 && (host >> 24) != 127;
}

}  // namespace

RangeRequest parse_range(std::optional<std::string_view> value, std::uint64_t size) {
  const RangeRequest refused{Kind::unsatisfiable};
  if (!value) return {};
  constexpr std::string_view unit = "bytes=";
  if (!value->starts_with(unit)) return refused;
  const std::string_view rest = value->substr(unit.size());
  if (rest.find(',') != std::string_view::npos) return refused;
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return refused;
  const std::string_view first_text = rest.substr(0, dash);
  const std::string_view last_text = rest.substr(dash + 1);
  if (first_text.empty()) {
    const auto suffix = range_number(last_text);
    if (!suffix || *suffix == 0) return refused;
    const std::uint64_t start = *suffix >= size ? 0 : size - *suffix;
    // An empty file has no last bytes to give.
    if (start >= size) return refused;
    return {Kind::range, start, size};
  }
  const auto first = range_number(first_text);
  if (!first || *first >= size) return refused;
  std::uint64_t end = size;
  if (!last_text.empty()) {
    const auto last = range_number(last_text);
    if (!last) return refused;
    end = std::min(*last == std::numeric_limits<std::uint64_t>::max() ? *last : *last + 1, size);
  }
  if (*first >= end) return refused;
  return {Kind::range, *first, end};
}

Result<void> stop_pull_server(PrinterSession& session, const std::string& file_id) {
  std::shared_ptr<PullServer> server;
  if (!session.pull_servers.with([&](auto& servers) {
        if (const auto it = servers.find(file_id); it != servers.end()) {
          server = std::move(it->second);
          servers.erase(it);
        }
      }))
    return fail(files_unusable);
  if (server) server->stop.cancel();
  return {};
}

Result<nlohmann::ordered_json> serve_file(host::Host& app,
                                          const std::shared_ptr<PrinterSession>& session,
                                          const nlohmann::json& request,
                                          const BridgeSettings& settings) {
  if (session->protocol() != PrinterProtocol::anycubic) return fail(pull_unsupported);
  const auto given = require_str(request, "fileId");
  if (!given) return std::unexpected(given.error());
  const std::string file_id(*given);
  auto file = find_print_file(*session, file_id);
  if (!file) return std::unexpected(file.error());
  if (auto stopped = stop_pull_server(*session, file_id); !stopped)
    return std::unexpected(stopped.error());

  const auto local = local_address_toward(settings, dotted(session->address()));
  if (!local) return fail(printer_network_unknown);
  if (!servable(*local)) return fail(network_cannot_serve);
  auto listener = net::TcpListener::open(*local, listen_backlog);
  if (!listener) return fail(cannot_serve_file);
  auto token = random_base64url_32();
  if (!token) return std::unexpected(token.error());
  auto entry = std::make_shared<PullServer>(PullServer{
      std::move(*file), std::string(require_str(request, "id").value_or("")), "/" + *token, {}});
  const std::string url =
      "http://" + *local + ":" + std::to_string((*listener)->port()) + entry->path;

  std::shared_ptr<PullServer> replaced;
  auto registered = session->pull_servers.with([&](auto& servers) -> Result<void> {
    if (session->closed()) return fail(session_closed);
    replaced = std::exchange(servers[file_id], entry);
    return {};
  });
  if (!registered) return fail(files_unusable);
  if (!*registered) return std::unexpected(registered->error());
  // A server started meanwhile for the same file would otherwise run on unseen.
  if (replaced) replaced->stop.cancel();

  auto run = std::make_shared<PullRun>(app, session, entry, settings);
  std::shared_ptr<net::TcpListener> shared_listener = std::move(*listener);
  app.spawn_blocking([run, shared_listener] { file_server_accept(run, shared_listener); });
  return nlohmann::ordered_json{{"url", url}};
}

}  // namespace corvane::printer_lan
