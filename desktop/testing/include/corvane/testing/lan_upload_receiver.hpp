#pragma once
// A printer that takes raw uploads on the test LAN of a `LanNamespace`, at
// its `peer_address`: it records every byte that arrives and answers each
// request of a connection with scripted bytes at a chosen moment: once the
// request's head is in, after so many of its body bytes, once the whole
// request (as its Content-Length frames it) is in, or never. After an
// answer it reads on, resets the connection at once, or holds it open
// without reading another byte until the receiver goes.
//
// Threads: each connection is served on a thread of its own; the records
// are copies taken under a lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/testing/lan_namespace.hpp"

namespace corvane::testing {

class PrinterListener;

struct UploadReply {
  enum class When { after_head, after_body_bytes, after_request, never } when = When::after_request;
  std::string bytes{};
  std::size_t body_bytes = 0;  // for `after_body_bytes`
  enum class Then { read_on, close, hold } then = Then::read_on;
};

class UploadReceiver {
 public:
  // `replies` answer the requests of every connection in turn; a request
  // past the last one gets no answer.
  static Result<std::unique_ptr<UploadReceiver>> start(LanNamespace& lan, std::uint16_t port,
                                                       std::vector<UploadReply> replies);
  ~UploadReceiver();
  UploadReceiver(const UploadReceiver&) = delete;
  UploadReceiver& operator=(const UploadReceiver&) = delete;

  // Every byte that arrived, all connections together in arrival order.
  std::string received() const;
  std::size_t connections() const;
  // Connections that the uploader ended (end of stream or reset) while the receiver read.
  std::size_t ended_by_uploader() const;

 private:
  explicit UploadReceiver(std::vector<UploadReply> replies);
  void serve(int connection);

  const std::vector<UploadReply> replies_;
  mutable std::mutex mutex_;
  std::string received_;
  std::size_t connections_ = 0;
  std::size_t ended_by_uploader_ = 0;
  std::unique_ptr<PrinterListener> listener_;  // last: it goes first, with its threads
};

}  // namespace corvane::testing
