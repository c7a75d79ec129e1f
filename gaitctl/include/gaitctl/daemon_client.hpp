#pragma once
// One blocking connection of the terminal tool to one daemon's Unix socket:
// `connect`, then `hello` (or `check_hello`) once, then any number of `call`s
// with ids counting from 1. A call waits, without a time-out of its own, for
// the reply with its id: blank lines, replies with other ids and
// notifications are skipped, and `update.progress` notifications are shown
// on standard error meanwhile (progress_line.hpp). Streams go on reading from
// `reader()` after the subscribing call.
//
// Failures (ToolError), status 3 for the connection itself:
//   "cannot reach gaitd at /run/gaitd.sock: No such file or directory (os
//   error 2)" and a hint chosen by the error; "connection lost: <error>"
//   (also "stream did not contain valid UTF-8"); "gaitd closed the
//   connection"; "could not send request: <error>". Status 1: "could not
//   split the socket: <error>"; "malformed response: <reader's text>: <line>";
//   for `hello` the daemon's error message or "daemon answered hello in an
//   unexpected shape". A daemon that speaks another API version gets one
//   warning per process on standard error, and the tool carries on.
//
// One thread owns a client; dropping it closes both descriptors.
#include <gaitctl/line_reader.hpp>
#include <gaitctl/tool_error.hpp>
#include <rpc/envelope.hpp>
#include <rpc/hello_result.hpp>
#include <rpc/method.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace gaitctl {

class DaemonClient {
 public:
  // `daemon` names the service in messages ("gaitd", "patchd", ...).
  static ToolResult<DaemonClient> connect(std::string_view daemon,
                                          const std::filesystem::path& socket);

  DaemonClient(DaemonClient&&) noexcept;
  DaemonClient& operator=(DaemonClient&&) noexcept;
  ~DaemonClient();

  ToolResult<rpc::HelloResult> hello();
  ToolResult<void> check_hello();
  // Sends the method with the next id and gives the reply with that id,
  // whatever it holds.
  ToolResult<rpc::Response> call(const rpc::Method& method);
  // One request line, written whole.
  ToolResult<void> send_request(const rpc::Request& request);

  LineReader& reader() { return *reader_; }
  std::uint64_t next_id() const { return next_id_; }
  // The socket as the reader and as the writer see it (time-outs are set per direction).
  int reader_fd() const { return read_fd_; }
  int writer_fd() const { return write_fd_; }
  const std::string& daemon() const { return daemon_; }

 private:
  DaemonClient(std::string daemon, int read_fd, int write_fd);
  void close_descriptors();

  std::string daemon_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::uint64_t next_id_ = 1;
  std::unique_ptr<LineReader> reader_;
};

}  // namespace gaitctl
