/*
 * Builds newline-terminated JSON lines and writes them to a descriptor. The *_line functions
 * produce the text, the append_* functions extend a caller's buffer, and the write_* functions for
 * messages combine a built line with write_line. All output ends up in write_all, which loops
 * until every byte is out or an error stops it.
 */
#include <rpc/lines.hpp>

#include <json/writer.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rpc {

namespace {

// A starting reservation, not a limit: longer lines make the string grow.
constexpr std::size_t kLineCapacity = 128;

std::string line_buffer() {
  std::string out;
  out.reserve(kLineCapacity);
  return out;
}

void start_result(std::string& out, const Id& id) {
  out += "{\"jsonrpc\":\"2.0\",\"id\":";
  Id::write(out, id);
  out += ",\"result\":";
}

}  // namespace

std::string response_line(const Response& response) {
  std::string out = line_buffer();
  append_response_line(out, response);
  return out;
}

std::string result_line(const Id& id, const json::Value& result) {
  std::string out = line_buffer();
  start_result(out, id);
  json::write(out, result);
  out += "}\n";
  return out;
}

// `result` is pasted in verbatim, so it must already be one complete JSON value and hold no raw
// newline, which would split the line.
void append_result_line(std::string& out, const Id& id, std::string_view result) {
  start_result(out, id);
  out += result;
  out += "}\n";
}

void append_response_line(std::string& out, const Response& response) {
  response.write(out);
  out.push_back('\n');
}

std::string request_line(const Request& request) {
  std::string out = line_buffer();
  request.write(out);
  out.push_back('\n');
  return out;
}

std::string value_line(const json::Value& value) {
  std::string out = line_buffer();
  json::write(out, value);
  out.push_back('\n');
  return out;
}

// The error is an errno value, or 0 when a call accepted no bytes without failing. Bytes sent
// before an error stay sent. Empty input succeeds without a system call.
std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() so that a peer gone away is an error, not SIGPIPE; write() for
    // descriptors that are not sockets.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // A short write is normal: if 40 of 100 bytes went out, the next round offers the remaining
      // 60.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(0);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor with a full buffer is waited for without a time limit, so the
      // calling thread can block here for as long as the peer does not read.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return std::unexpected(errno);
      continue;
    }
    return std::unexpected(errno);
  }
  return {};
}

zorl::Result<void> write_line(int fd, std::string_view line) {
  auto written = write_all(fd, line);
  if (written) return {};
  // strerror(0) would describe success, so this case has its own text.
  if (written.error() == 0) return zorl::fail("failed to write whole buffer");
  return zorl::fail(std::strerror(written.error()));
}

zorl::Result<void> write_response(int fd, const Response& response) {
  return write_line(fd, response_line(response));
}

zorl::Result<void> write_result(int fd, const Id& id, const json::Value& result) {
  return write_line(fd, result_line(id, result));
}

zorl::Result<void> write_request(int fd, const Request& request) {
  return write_line(fd, request_line(request));
}

zorl::Result<void> write_value(int fd, const json::Value& value) {
  return write_line(fd, value_line(value));
}

}  // namespace rpc
