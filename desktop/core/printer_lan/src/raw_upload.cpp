// The raw upload: the writer and the reader of one connection side by side,
// one request with a judged answer or ranges of 1 MiB answered one by one.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "corvane/ascii.hpp"
#include "corvane/base64.hpp"
#include "corvane/printer_lan/upload.hpp"
#include "corvane/printer_lan/upload_reader.hpp"

namespace corvane::printer_lan_upload {
namespace {

using Clock = std::chrono::steady_clock;
using printer_lan::local_file_changed;
using printer_lan::local_file_unreadable;
using printer_lan::upload_interrupted;
using printer_lan::upload_timed_out;

constexpr std::size_t piece_size = 65'536;
constexpr std::uint64_t range_size = 1'048'576;

std::string_view text_of(std::span<const char> bytes) {
  return {bytes.data(), bytes.size()};
}

// Up to `into.size()` bytes of the file, at least one; a file that ended
// early has changed.
Result<std::size_t> read_file(int fd, std::span<char> into) {
  while (true) {
    const ssize_t got = ::read(fd, into.data(), into.size());
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return fail(local_file_changed);
    if (errno != EINTR) return fail(local_file_unreadable);
  }
}

// After the last byte the file must end: a byte more means it grew.
Result<void> expect_end(int fd) {
  char extra = 0;
  const auto got = read_file(fd, {&extra, 1});
  if (got) return fail(local_file_changed);
  if (got.error().text == local_file_changed) return {};
  return std::unexpected(got.error());
}

class RawUpload {
 public:
  RawUpload(Plan plan, Clock::time_point deadline, const Progress& progress)
      : plan_(std::move(plan)),
        deadline_(deadline),
        progress_(progress),
        closed_(plan_.session->closed_signal()),
        abandoned_(abandon_.watcher()),
        source_([this](std::span<char> buffer) -> Result<std::size_t> {
          auto got = plan_.stream->read(buffer, {&closed_, &abandoned_});
          if ((got && *got == 0) || (!got && got.error().ending == net::Ending::failed))
            connection_ended_ = true;
          if (got) return *got;
          return fail(got.error().text);
        }) {}

  Result<nlohmann::ordered_json> run() { return plan_.ranged ? ranges() : single_request(); }

 private:
  // Runs `write` and `read` on threads of their own until both are done,
  // one of them failed in a way that ends the exchange, the deadline came or
  // the session closed; whichever still runs is then abandoned and joined.
  // Every failure of the reader ends it, but one of a connection that ended
  // under a writer still at work: both see that end, and the writer's
  // account of it is the one told. Of the writer's, those `writer_ends`
  // names. The answer, or what ended the exchange: closing first, then the
  // deadline, then the first failure.
  template <class Write, class Read, class WriterEnds>
  Result<Answer> side_by_side(Write write, Read read, WriterEnds writer_ends) {
    abandon_ = CancelWriter();
    abandoned_ = abandon_.watcher();
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<void>> written;
    std::optional<Result<Answer>> answer;
    std::optional<std::string> ended_by;
    bool settled = false;  // what ends after this changes nothing
    const auto report = [&](auto& slot, auto outcome, bool ends) {
      std::lock_guard lock(mutex);
      if (!settled && !outcome && ends && !ended_by) ended_by = outcome.error().text;
      slot = std::move(outcome);
      changed.notify_all();
    };
    bool timed_out = false;
    {
      std::jthread writer([&] {
        auto outcome = write();
        const bool ends = !outcome && writer_ends(outcome.error());
        report(written, std::move(outcome), ends);
      });
      std::jthread reader([&] {
        auto outcome = read();
        std::unique_lock lock(mutex);
        const bool writer_busy = !written;
        lock.unlock();
        report(answer, std::move(outcome), !(connection_ended_ && writer_busy));
      });
      std::unique_lock lock(mutex);
      timed_out =
          !changed.wait_until(lock, deadline_, [&] { return ended_by || (written && answer); });
      settled = true;
      lock.unlock();
      abandon_.cancel();
    }
    if (plan_.session->closed()) return fail(printer_lan::session_closed);
    if (timed_out) return fail(upload_timed_out);
    if (ended_by) return fail(*ended_by);
    if (!*written && writer_ends(written->error())) return std::unexpected(written->error());
    return std::move(*answer);
  }

  // Every byte within the deadline; `stop` (a range's refusal) ends it early without failure.
  Result<void> put(std::string_view bytes, const CancelWatcher& stop) {
    const auto left =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()),
                 std::chrono::milliseconds(0));
    auto written = plan_.stream->write(bytes, left, {&closed_, &abandoned_, &stop});
    if (written || stop.cancelled()) return {};
    if (written.error().ending == net::Ending::timed_out) return fail(upload_timed_out);
    if (written.error().ending == net::Ending::failed) return fail(upload_interrupted);
    return fail(printer_lan::session_closed);
  }

  void report(std::uint64_t bytes) const {
    if (!plan_.session->closed()) progress_(bytes);
  }

  Result<void> send_body() {
    const CancelWriter never;
    const CancelWatcher no_stop = never.watcher();
    const auto frame = [](const std::vector<std::uint8_t>& bytes) {
      return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    if (auto sent = put(plan_.head, no_stop); !sent) return sent;
    if (auto sent = put(frame(plan_.prefix), no_stop); !sent) return sent;
    std::vector<char> copy(piece_size);
    for (std::uint64_t sent = 0; sent < plan_.file_size;) {
      const auto wanted = std::min<std::uint64_t>(piece_size, plan_.file_size - sent);
      const auto got = read_file(plan_.file.get(), {copy.data(), wanted});
      if (!got) return std::unexpected(got.error());
      if (auto written = put(text_of({copy.data(), *got}), no_stop); !written) return written;
      sent += *got;
      report(sent);
    }
    if (auto ended = expect_end(plan_.file.get()); !ended) return ended;
    return put(frame(plan_.suffix), no_stop);
  }

  Result<nlohmann::ordered_json> single_request() {
    const auto answer = side_by_side([&] { return send_body(); },
                                     [&] { return read_response(source_, Mode::judged); },
                                     [](const Error&) { return true; });
    if (!answer) return std::unexpected(answer.error());
    return answer_json(*answer);
  }

  std::string range_head(std::uint64_t offset, std::uint64_t length) const {
    std::string head =
        "PUT /upload HTTP/1.1\r\nHost: " + printer_lan::dotted(plan_.session->address());
    if (plan_.port != 80) head += ":" + std::to_string(plan_.port);
    head += "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(length) +
            "\r\nContent-Range: bytes " + std::to_string(offset) + "-" +
            std::to_string(offset + length - 1) + "/" + std::to_string(plan_.file_size) + "\r\n";
    for (const std::string_view name : {"Content-Type", "X-File-Name", "X-File-MD5", "X-Token"})
      if (const auto it = plan_.headers.find(ascii::lower(name)); it != plan_.headers.end())
        head += std::string(name) + ": " + it->second + "\r\n";
    return head + "\r\n";
  }

  Result<void> send_range(const std::string& head, const std::vector<char>& range,
                          std::uint64_t offset, const CancelWatcher& refused) {
    if (auto sent = put(head, refused); !sent || refused.cancelled()) return sent;
    for (std::size_t done = 0; done < range.size();) {
      const std::size_t piece = std::min(piece_size, range.size() - done);
      if (auto sent = put(text_of({range.data() + done, piece}), refused); !sent) return sent;
      if (refused.cancelled()) return {};
      done += piece;
      report(offset + done);
    }
    return {};
  }

  Result<nlohmann::ordered_json> ranges() {
    report(0);
    std::uint64_t offset = 0;
    Answer last;
    while (offset < plan_.file_size) {
      const std::uint64_t length = std::min(plan_.file_size - offset, range_size);
      std::vector<char> range(length);
      for (std::size_t filled = 0; filled < range.size();) {
        const auto got =
            read_file(plan_.file.get(), {range.data() + filled, range.size() - filled});
        if (!got) return std::unexpected(got.error());
        filled += *got;
      }
      if (offset + length == plan_.file_size)
        if (auto ended = expect_end(plan_.file.get()); !ended)
          return std::unexpected(ended.error());
      const std::string head = range_head(offset, length);
      CancelWriter refusal;
      const CancelWatcher refused = refusal.watcher();
      auto answer = side_by_side(
          [&] { return send_range(head, range, offset, refused); },
          [&] { return read_response(source_, Mode::per_range, &refusal); },
          // Whether bytes that did not go out were needed is the printer's answer to tell.
          [](const Error& failure) { return failure.text != upload_interrupted; });
      if (!answer) return std::unexpected(answer.error());
      last = std::move(*answer);
      if (!range_accepted(last)) break;
      offset += length;
    }
    auto result = answer_json(last);
    result["uploadedBytes"] = offset;
    return result;
  }

  static nlohmann::ordered_json answer_json(const Answer& answer) {
    const std::span<const std::uint8_t> body(
        reinterpret_cast<const std::uint8_t*>(answer.body.data()), answer.body.size());
    return {{"status", answer.status}, {"bodyBase64", base64::encode(body)}};
  }

  Plan plan_;
  const Clock::time_point deadline_;
  const Progress& progress_;
  const CancelWatcher closed_;
  // Ends whatever still runs of one exchange once its outcome is known; new for each.
  CancelWriter abandon_;
  CancelWatcher abandoned_;
  std::atomic<bool> connection_ended_{false};  // a read met the end of the stream or failed
  BufferedSource source_;
};

}  // namespace

Result<nlohmann::ordered_json> upload(Plan plan, std::chrono::steady_clock::time_point deadline,
                                      const Progress& progress) {
  return RawUpload(std::move(plan), deadline, progress).run();
}

}  // namespace corvane::printer_lan_upload
