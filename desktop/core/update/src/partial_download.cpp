/*
 * Streams an installer to a partial file while hashing it and reporting progress, then reads the
 * file back so the caller can verify what was stored. run drives the transfer: open takes the
 * response head and creates the file, take handles each piece, and either stops the transfer by
 * returning false, with the cause left in status_ or failure_. Nothing here resets the digest or
 * the byte count, so an object serves one run.
 */
#include "corvane/update/partial_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>
#include <utility>

#include "corvane/http_client.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/system_text.hpp"
#include "corvane/update/installer_fetch.hpp"
#include "corvane/update/signature.hpp"
#include "corvane/update/sources.hpp"
#include "corvane/write_all.hpp"

namespace corvane::update {
namespace {

// Returns 0, meaning unknown, for a missing, empty or non-numeric header. At most 19 digits are
// accepted, which keeps the value below 10^19 and so within 64 unsigned bits.
std::uint64_t announced_size(const http::Response& head) {
  const auto length = head.header("content-length");
  if (!length || length->empty() || length->size() > 19) return 0;
  std::uint64_t size = 0;
  for (const char c : *length) {
    if (c < '0' || c > '9') return 0;
    size = size * 10 + std::uint64_t(c - '0');
  }
  return size;
}

// Gives -1 for an unknown total. 50 of 200 gives 25, and 300 of 200 is held at 100 when a server
// sends more than it announced.
std::int32_t download_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double percent = std::round(double(received) / double(total) * 100.0);
  return std::int32_t(std::clamp(percent, 0.0, 100.0));
}

}  // namespace

void emit_update_progress(host::Host& app, const UpdateProgress& progress) {
  if (!app.desktop) return;
  // The members sort in their declared order: percent, received, total.
  nlohmann::json payload{
      {"percent", progress.percent}, {"received", progress.received}, {"total", progress.total}};
  // The closure may run after this function has returned, so it owns the payload but only refers
  // to the windows, which must still exist then.
  auto& windows = app.desktop->windows;
  // Windows belong to the UI thread: the event is carried there.
  (void)app.desktop->loop.run_on_ui([&windows, payload = std::move(payload)] {
    windows.emit_all(update_progress_event, payload);
  });
}

// Keeps references to app and updates, which must outlive the object. No file exists until open
// accepts a head.
PartialDownload::PartialDownload(host::Host& app, const InstallerUpdates& updates,
                                 std::filesystem::path partial)
    : app_(app), updates_(updates), partial_(std::move(partial)) {}

Result<std::string> PartialDownload::run(const std::string& url) {
  const http::Sink sink{
      .head = [this](const http::Response& head) { return open(head); },
      .data = [this](std::span<const char> piece) { return take(piece); },
  };
  auto client = update_client(app_.settings.network);
  const auto sent = client->send({.url = url}, &sink);
  if (!sent) {
    // Causes are tested from the earliest on. The first two return without discard, because open
    // creates the file only after a good status.
    if (!head_seen_) return corvane::fail(download_unreachable + sent.error().text);
    if (!download_status_ok(status_))
      return corvane::fail(download_status + std::to_string(status_));
    // A reason left by open or take comes before the client's own text, which would only tell that
    // the transfer broke off.
    if (failure_) return discard(*failure_);
    return discard(download_interrupted + sent.error().text);
  }
  if (fsync(fd_.get()) != 0) return discard(partial_not_written + system_text(errno));
  // Read through the descriptor that wrote it, so this is the same file even if the name has
  // changed since. A read error is held back until the file is closed and the last event sent.
  auto contents = read_back();
  if (!fd_.close()) return discard(partial_not_written + system_text(errno));
  // The received count doubles as the total, so the last event is complete even when no size was
  // announced.
  emit({100, received_, received_});
  if (!contents) return discard(installer_unreadable + contents.error().text);
  return contents;
}

// Covers the pieces as they arrived, not the file, which lets download_update compare the two.
std::string PartialDownload::written_digest() {
  return digest_.hex();
}

std::unexpected<Error> PartialDownload::discard(std::string text) {
  // Closed before the removal. Only a file this object opened is removed, and a failed removal is
  // ignored so that the given text stays the reported error.
  fd_.reset();
  std::error_code ignored;
  if (created_) std::filesystem::remove(partial_, ignored);
  return corvane::fail(std::move(text));
}

bool PartialDownload::open(const http::Response& head) {
  head_seen_ = true;
  status_ = head.status;
  if (!download_status_ok(status_)) return false;
  total_ = announced_size(head);
  // Refuses an oversized body before a file is created. A size that was absent or understated is
  // still caught piece by piece in take.
  if (total_ > installer_limit) {
    failure_ = download_interrupted + http::body_over_limit(installer_limit);
    return false;
  }
  // Never through a link: the file written is the one named. It need not
  // be executable; what starts is a copy of the verified bytes.
  fd_.reset(::open(partial_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd_.valid()) {
    failure_ = partial_not_created + system_text(errno);
    return false;
  }
  created_ = true;
  emit({total_ > 0 ? 0 : -1, 0, total_});
  // The pacing starts from here, whatever the first event carried.
  last_event_ = updates_.clock();
  // With an unknown total the percent is -1, which differs from this 0 once, so at most one paced
  // event goes out before the final one.
  last_percent_ = 0;
  return true;
}

bool PartialDownload::take(std::span<const char> piece) {
  // Subtracting avoids an overflowing sum, and received_ cannot exceed the limit because this test
  // precedes the addition. With 10 bytes of room a piece of 10 passes and one of 11 fails.
  if (piece.size() > installer_limit - received_) {
    failure_ = download_interrupted + http::body_over_limit(installer_limit);
    return false;
  }
  if (!write_all(fd_.get(), {piece.data(), piece.size()})) {
    failure_ = partial_not_written + system_text(errno);
    return false;
  }
  // Added only after the write succeeded, so the digest and received_ cover the same bytes.
  digest_.add({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
  received_ += piece.size();
  const auto percent = download_percent(received_, total_);
  const auto now = updates_.clock();
  if (now - last_event_ >= std::chrono::milliseconds(150) && percent != last_percent_) {
    // The larger value keeps the total from falling below what has arrived, as it would with an
    // unknown size of 0.
    emit({percent, received_, std::max(received_, total_)});
    last_event_ = now;
    last_percent_ = percent;
  }
  return true;
}

void PartialDownload::emit(const UpdateProgress& progress) {
  emit_update_progress(app_, progress);
}

Result<std::string> PartialDownload::read_back() const {
  std::string contents;
  char piece[64 * 1024];
  for (off_t offset = 0;;) {
    // The writes left the file position at the end; pread takes its own offset and so starts from
    // 0 without a seek.
    const ssize_t got = pread(fd_.get(), piece, sizeof piece, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return corvane::fail(system_text(errno));
    if (got == 0) return contents;
    contents.append(piece, std::size_t(got));
    offset += got;
  }
}

}  // namespace corvane::update
