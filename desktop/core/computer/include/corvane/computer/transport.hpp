#pragma once
// The relay connection: at most one WebSocket connection per enablement,
// which introduces the computer with a hello, waits for the relay's
// hello_ack, starts the worker thread, and then serves the relay: requests
// queued for the worker ("stop" answered at once by the connection), the
// worker's responses sent, unacknowledged journal entries sent one per tick
// and the relay's acknowledgements applied to the journal. Every end goes
// through `disable` with the connection's generation as condition, so an end
// overtaken by a newer connect, a disconnect or a disable changes nothing.
//
// Threads: `start_connection` runs on a command's thread; each connection
// then has one thread of its own ("computer-relay", through the start-thread
// seam, whose owner joins it) that waits in `poll` on the socket, the
// response queue, the stop signal and the tick. It holds the core lock and a
// journal's lock only for short sections, never both at once.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/computer/computer_state.hpp"
#include "corvane/computer/worker.hpp"
#include "corvane/error.hpp"
#include "corvane/http_client.hpp"
#include "corvane/url.hpp"
#include "corvane/websocket.hpp"

namespace corvane::computer::transport {

inline constexpr const char* connection_thread_name = "computer-relay";
inline constexpr const char* url_invalid = "电脑连接地址无效";
inline constexpr const char* url_not_relay = "只允许当前中转的电脑连接";
inline constexpr const char* connection_cancelled = "电脑连接已取消";
inline constexpr const char* connection_state_unavailable = "电脑连接状态异常";
inline constexpr const char* connection_ended = "电脑连接已断开";

// The limits of one connection; tests shorten them.
struct ConnectionSettings {
  std::chrono::milliseconds connect_limit{10'000};  // resolution, TCP, TLS and handshake
  std::chrono::milliseconds send_limit{5'000};      // each frame sent
  std::chrono::milliseconds ack_limit{10'000};      // hello_ack, from the end of the hello
  std::chrono::milliseconds tick{50};               // journal resend ticker
  ws::Limits limits{};
};

// What the connection takes of the application: where the relay is and how
// to reach it, how to start threads, and what the worker runs on.
struct RelayEnvironment {
  std::string relay_host;
  http::NetworkSeam network{};
  ThreadStarter start_thread;
  platform::ComputerDesktop* desktop = nullptr;
  SessionStarter start_session;
  ConnectionSettings settings{};
};

// The parsed URL when `text` is the current relay's wss endpoint
// "wss://<relay host>[:443|:16667]/p/<relay id>/api/computer/agent".
Result<Url> relay_url_allowed(std::string_view text, std::string_view relay_host);

struct ConnectRequest {
  Url url;  // accepted by `relay_url_allowed`
  std::string connect_token{};
  std::string account_id{};
  std::string device_id{};
};

// Stores the journal and a new connection handle in their slots while
// control is enabled and `generation` is still current, then starts the
// connection's thread without waiting for it.
Result<void> start_connection(ComputerState& state, const RelayEnvironment& environment,
                              ConnectRequest request, SharedJournal journal,
                              std::uint64_t generation);

// The connection's whole run, on its thread: a quiet end or a text.
Result<void> run_connection(ComputerState& state, const RelayEnvironment& environment,
                            const ConnectRequest& request, const ConnectionHandle& handle);

// The program's way out: the current connection's stop signal fires, so
// its thread ends it as a lost connection ends (`disable` in disconnect
// mode, journaled while its journal is current) and its worker follows.
// Returns at once; the threads' owner joins them.
void end_connection(ComputerState& state);

// Runs the connection and reports its end through `disable`.
void supervise_connection(ComputerState& state, const RelayEnvironment& environment,
                          const ConnectRequest& request, std::shared_ptr<ConnectionHandle> handle);

}  // namespace corvane::computer::transport
