/*
 * Reads lines from one client socket and writes replies to it, trying each read and plain write at
 * once before waiting. poll_input() never suspends; when it has nothing, the caller awaits
 * wait_for_anything() and polls again. start() must succeed first, since a read on a blocking
 * socket would hold up the whole thread. Counts of reads and writes make a busy connection give
 * way to others.
 */
#include "gaitd/api/server_connection_io.hpp"

#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "gaitd/coroutine/nothrow_await.hpp"

namespace gaitd {

namespace {

using namespace asio::experimental::awaitable_operators;

// Seeds differ per connection so that no two pick their sources alike; they
// are fixed per process start so that a run can be repeated.
std::uint32_t next_seed() {
  // Atomic because connections may be made on several threads; only distinct values matter, so
  // relaxed order is enough. The step is odd, so no seed repeats before the 32-bit counter has run
  // through all its values.
  static std::atomic<std::uint32_t> counter{0x5eed};
  return counter.fetch_add(0x9E3779B9u, std::memory_order_relaxed);
}

}  // namespace

ConnectionIo::ConnectionIo(Socket socket, std::size_t max_line)
    : socket_(std::move(socket)), framer_(max_line), rng_(next_seed()) {}

zorl::Result<void> ConnectionIo::start() {
  asio::error_code error;
  socket_.non_blocking(true, error);
  if (error) return zorl::fail(error.message());
  return {};
}

std::optional<Input> ConnectionIo::poll_input() {
  // Input already found stays the answer until input_ is cleared, so polling twice does not
  // swallow a line.
  if (input_) return input_;
  while (!input_) {
    // One read can bring several lines. The rest must be framed before the next read, because
    // unread_ points into buffer_ and a read would overwrite it.
    if (!unread_.empty()) {
      switch (framer_.feed(unread_)) {
        case LineFramer::Outcome::line:
          return input_ = Input::line;
        case LineFramer::Outcome::invalid_utf8:
          return input_ = Input::invalid_utf8;
        case LineFramer::Outcome::need_more:
          continue;
      }
    }
    if (end_of_input_) {
      // A last line without its line end is still delivered; the end itself is reported once the
      // framer has nothing left.
      switch (framer_.finish()) {
        case LineFramer::Outcome::line:
          return input_ = Input::line;
        case LineFramer::Outcome::invalid_utf8:
          return input_ = Input::invalid_utf8;
        case LineFramer::Outcome::need_more:
          return input_ = Input::end;
      }
    }
    // The turn's reads are used up, though more data may be waiting. The count is left at its
    // limit so that wait_for_anything() yields instead of waiting for the socket.
    if (reads_without_wait_ == kReadsPerTurn) return std::nullopt;
    asio::error_code error;
    const std::size_t n = socket_.read_some(asio::buffer(buffer_), error);
    if (error == asio::error::would_block || error == asio::error::try_again) return std::nullopt;
    ++reads_without_wait_;
    take_read(error, n);
  }
  return input_;
}

void ConnectionIo::take_read(asio::error_code error, std::size_t n) {
  if (error == asio::error::eof || (!error && n == 0)) {
    end_of_input_ = true;
  } else if (error) {
    read_error_ = error.message();
    input_ = Input::failed;
  } else {
    unread_ = std::string_view(buffer_.data(), n);
  }
}

zorl::Error ConnectionIo::input_error() const {
  if (input_ == Input::invalid_utf8) return zorl::Error("stream did not contain valid UTF-8");
  return zorl::Error(read_error_);
}

// Made on first use and then shared. wake_ is set only after the duplicate exists, so a failed
// call can be repeated.
zorl::Result<std::shared_ptr<zorl::Notifier>> ConnectionIo::wake() {
  if (wake_) return wake_;
  auto notifier = zorl::Notifier::create();
  if (!notifier) return zorl::fail(notifier.error());
  const int fd = ::dup((*notifier)->native_handle());
  if (fd < 0) return zorl::fail(std::error_code(errno, std::system_category()).message());
  wake_ = std::move(*notifier);
  wake_descriptor_.emplace(socket_.get_executor(), fd);
  return wake_;
}

asio::awaitable<void> ConnectionIo::wait_for_anything() {
  writes_without_yield_ = 0;
  if (std::exchange(reads_without_wait_, 0) == kReadsPerTurn) {
    // The socket may well be readable still: the worker's other connections
    // go first.
    co_await asio::post(socket_.get_executor(), asio::use_awaitable);
    co_return;
  }
  if (!wake_descriptor_) {
    co_await socket_.async_wait(Socket::wait_read, nothrow);
    co_return;
  }
  // Whichever wait finishes first cancels the other. The caller is not told which it was and has
  // to look at both sources.
  co_await (socket_.async_wait(Socket::wait_read, nothrow) ||
            wake_descriptor_->async_wait(asio::posix::stream_descriptor::wait_read, nothrow));
  // Messages sent after this are announced by a new permit.
  wake_->try_take();
}

// The text is held by reference and must stay alive until the write has finished.
asio::awaitable<zorl::Result<void>> ConnectionIo::write(const std::string& text) {
  asio::error_code error;
  // A reply that fits the socket's buffer goes out here without a wait. If the socket would block,
  // sent is 0 and the whole text goes to the waiting write below.
  const std::size_t sent = socket_.write_some(asio::buffer(text), error);
  if (error && error != asio::error::would_block && error != asio::error::try_again) {
    co_return zorl::fail(error.message());
  }
  if (sent == text.size()) {
    // Posted from this frame, not from one more nested coroutine: the
    // thread's cache of frame blocks then serves it without a heap call.
    if (burst_ended()) co_await asio::post(socket_.get_executor(), asio::use_awaitable);
    co_return zorl::Result<void>{};
  }
  writes_without_yield_ = 0;
  // Goes on where the first attempt stopped: with 600 of 1000 bytes sent, the remaining 400
  // follow.
  const auto [failed, written] =
      co_await asio::async_write(socket_, asio::buffer(text) + sent, nothrow);
  (void)written;
  if (failed) co_return zorl::fail(failed.message());
  co_return zorl::Result<void>{};
}

bool ConnectionIo::burst_ended() {
  constexpr int kWritesPerTurn = 16;
  // Fifteen writes in a row give false and the sixteenth true. The yield that follows lets others
  // run, so the read count starts over as well.
  if (++writes_without_yield_ < kWritesPerTurn) return false;
  writes_without_yield_ = 0;
  reads_without_wait_ = 0;
  return true;
}

asio::awaitable<zorl::Result<void>> ConnectionIo::write_within(
    std::span<const asio::const_buffer> blocks, zorl::Duration limit, const char* too_slow) {
  asio::steady_timer deadline(socket_.get_executor());
  deadline.expires_after(limit);
  auto outcome =
      co_await (asio::async_write(socket_, blocks, nothrow) || deadline.async_wait(nothrow));
  // Index 1 means the deadline came first and the write was cancelled. Part of the blocks may
  // already have been sent.
  if (outcome.index() == 1) co_return zorl::fail(too_slow);
  if (const auto [error, written] = std::get<0>(outcome); error) {
    (void)written;
    co_return zorl::fail(error.message());
  }
  co_return zorl::Result<void>{};
}

// The early 0 also keeps ready_count - 1 from wrapping around when the count is 0. With 3 ready
// sources the result is 0, 1 or 2.
std::size_t ConnectionIo::pick(std::size_t ready_count) {
  return ready_count < 2 ? 0 : std::uniform_int_distribution<std::size_t>(0, ready_count - 1)(rng_);
}

}  // namespace gaitd
