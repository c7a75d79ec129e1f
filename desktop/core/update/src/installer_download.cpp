#include "corvane/update/installer_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>
#include <utility>

#include "corvane/http_client.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/update/busy.hpp"
#include "corvane/update/installer_files.hpp"
#include "corvane/update/prepared_record.hpp"
#include "corvane/update/record_file.hpp"
#include "corvane/update/sources.hpp"
#include "corvane/utf8.hpp"

namespace corvane::update {
namespace {

bool download_status_ok(long status) {
  return status >= 200 && status <= 299;
}

std::string download_errno_text() {
  return std::generic_category().message(errno);
}

// A text answer read whole, with where it failed: before the head arrived
// (sending), on its status, while reading the body, or past `limit` bytes.
struct TextAnswer {
  enum class Failure { none, send, status, read, too_long };
  Failure failure = Failure::none;
  long status = 0;
  std::string body;
  std::string description;
};

TextAnswer fetch_text(const shell::Application& app, const std::string& url,
                      std::optional<std::size_t> limit) {
  TextAnswer answer;
  bool head_seen = false;
  bool too_long = false;
  const http::Sink sink{
      .head =
          [&](const http::Response& head) {
            head_seen = true;
            answer.status = head.status;
            return download_status_ok(head.status);
          },
      .data =
          [&](std::span<const char> piece) {
            answer.body.append(piece.data(), piece.size());
            too_long = limit && answer.body.size() > *limit;
            return !too_long;
          },
  };
  auto client = update_client(app.network);
  const auto sent = client->send({.url = url}, &sink);
  if (sent) {
    answer.body = utf8::repair(answer.body);
    return answer;
  }
  answer.description = too_long ? http::body_over_limit(*limit) : sent.error().text;
  answer.failure = !head_seen                           ? TextAnswer::Failure::send
                   : !download_status_ok(answer.status) ? TextAnswer::Failure::status
                   : too_long                           ? TextAnswer::Failure::too_long
                                                        : TextAnswer::Failure::read;
  return answer;
}

Result<std::string> fetch_signature(const shell::Application& app, const std::string& url) {
  const auto answer = fetch_text(app, url + ".sig", fetched_signature_limit);
  switch (answer.failure) {
    case TextAnswer::Failure::none:
      return answer.body;
    case TextAnswer::Failure::send:
      return corvane::fail(signature_unreachable);
    case TextAnswer::Failure::status:
      return corvane::fail(signature_missing);
    case TextAnswer::Failure::read:
      return corvane::fail(signature_unreadable);
    case TextAnswer::Failure::too_long:
      return corvane::fail(signature_too_long);
  }
  return corvane::fail(signature_unreachable);
}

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

std::int32_t download_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double percent = std::round(double(received) / double(total) * 100.0);
  return std::int32_t(std::clamp(percent, 0.0, 100.0));
}

bool write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(std::size_t(wrote));
  }
  return true;
}

// The body streamed into the partial file, with its progress events and the
// digest of the bytes as they were written.
class PartialDownload {
 public:
  PartialDownload(shell::Application& app, const InstallerUpdates& updates,
                  std::filesystem::path partial)
      : app_(app), updates_(updates), partial_(std::move(partial)) {}
  ~PartialDownload() { close_file(); }

  // The finished file as read back through the descriptor it was written
  // with: a name swapped meanwhile changes nothing of it.
  Result<std::string> run(const std::string& url) {
    const http::Sink sink{
        .head = [this](const http::Response& head) { return open(head); },
        .data = [this](std::span<const char> piece) { return take(piece); },
    };
    auto client = update_client(app_.network);
    const auto sent = client->send({.url = url}, &sink);
    if (!sent) {
      if (!head_seen_) return corvane::fail(download_unreachable + sent.error().text);
      if (!download_status_ok(status_))
        return corvane::fail(download_status + std::to_string(status_));
      if (failure_) return discard(*failure_);
      return discard(download_interrupted + sent.error().text);
    }
    if (fsync(fd_) != 0) return discard(partial_not_written + download_errno_text());
    auto contents = read_back();
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) return discard(partial_not_written + download_errno_text());
    emit({100, received_, received_});
    if (!contents) return discard(installer_unreadable + contents.error().text);
    return contents;
  }

  // The SHA-256 of every byte written, 64 lower-case hexadecimal digits.
  std::string written_digest() { return digest_.hex(); }

  // Deletes the partial file after a failure that happened after it was made.
  std::unexpected<Error> discard(std::string text) {
    close_file();
    std::error_code ignored;
    if (created_) std::filesystem::remove(partial_, ignored);
    return corvane::fail(std::move(text));
  }

 private:
  bool open(const http::Response& head) {
    head_seen_ = true;
    status_ = head.status;
    if (!download_status_ok(status_)) return false;
    total_ = announced_size(head);
    if (total_ > installer_limit) {
      failure_ = download_interrupted + http::body_over_limit(installer_limit);
      return false;
    }
    // Never through a link: the file written is the one named. It need not
    // be executable; what starts is a copy of the verified bytes.
    fd_ = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      failure_ = partial_not_created + download_errno_text();
      return false;
    }
    created_ = true;
    emit({total_ > 0 ? 0 : -1, 0, total_});
    // The pacing starts from here, whatever the first event carried.
    last_event_ = updates_.clock();
    last_percent_ = 0;
    return true;
  }

  bool take(std::span<const char> piece) {
    if (piece.size() > installer_limit - received_) {
      failure_ = download_interrupted + http::body_over_limit(installer_limit);
      return false;
    }
    if (!write_all(fd_, piece)) {
      failure_ = partial_not_written + download_errno_text();
      return false;
    }
    digest_.add({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    received_ += piece.size();
    const auto percent = download_percent(received_, total_);
    const auto now = updates_.clock();
    if (now - last_event_ >= std::chrono::milliseconds(150) && percent != last_percent_) {
      emit({percent, received_, std::max(received_, total_)});
      last_event_ = now;
      last_percent_ = percent;
    }
    return true;
  }

  void emit(const UpdateProgress& progress) { emit_update_progress(app_, progress); }

  Result<std::string> read_back() const {
    std::string contents;
    char piece[64 * 1024];
    for (off_t offset = 0;;) {
      const ssize_t got = pread(fd_, piece, sizeof piece, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return corvane::fail(download_errno_text());
      if (got == 0) return contents;
      contents.append(piece, std::size_t(got));
      offset += got;
    }
  }

  void close_file() {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
  }

  shell::Application& app_;
  const InstallerUpdates& updates_;
  std::filesystem::path partial_;
  int fd_ = -1;
  bool created_ = false;
  bool head_seen_ = false;
  long status_ = 0;
  std::optional<std::string> failure_;
  std::uint64_t received_ = 0;
  std::uint64_t total_ = 0;
  Clock::time_point last_event_{};
  std::int32_t last_percent_ = 0;
  Sha256 digest_;
};

}  // namespace

void emit_update_progress(shell::Application& app, const UpdateProgress& progress) {
  if (!app.desktop) return;
  // The members sort in their declared order: percent, received, total.
  nlohmann::json payload{
      {"percent", progress.percent}, {"received", progress.received}, {"total", progress.total}};
  auto& windows = app.desktop->windows;
  // Windows belong to the UI thread: the event is carried there.
  (void)app.desktop->loop.run_on_ui([&windows, payload = std::move(payload)] {
    windows.emit_all(update_progress_event, payload);
  });
}

Result<std::string> update_listing(shell::Application& app, const std::optional<std::string>& url) {
  const std::string address =
      url.value_or("https://" + std::string(trusted_update_hosts[0]) + "/dl/");
  if (auto allowed = check_update_url(address); !allowed) return std::unexpected(allowed.error());
  const auto answer = fetch_text(app, address, listing_limit);
  switch (answer.failure) {
    case TextAnswer::Failure::none:
      return answer.body;
    case TextAnswer::Failure::send:
      return corvane::fail(listing_unreachable + answer.description);
    case TextAnswer::Failure::status:
      return corvane::fail(listing_status + std::to_string(answer.status));
    case TextAnswer::Failure::read:
    case TextAnswer::Failure::too_long:
      return corvane::fail(listing_unreadable + answer.description);
  }
  return corvane::fail(listing_unreachable + answer.description);
}

Result<std::string> download_update(shell::Application& app, const InstallerUpdates& updates,
                                    const InstallerRequest& request) {
  const auto claim = claim_busy();
  if (!claim) return std::unexpected(claim.error());
  if (auto allowed = check_update_url(request.url); !allowed)
    return std::unexpected(allowed.error());
  const auto name = installer_file_name(request.name);
  if (!name.ends_with(".exe")) return corvane::fail(not_windows_installer);
  if (!app.desktop) return corvane::fail(updates_storage_unavailable);
  const auto dir = updates_dir(app.desktop->folders);
  if (!dir) return std::unexpected(dir.error());
  // No file name here can hold a NUL: it would name another file than this one.
  if (name.find('\0') != std::string::npos)
    return corvane::fail(partial_not_created + std::generic_category().message(EINVAL));
  const auto installer = *dir / name;
  auto partial = installer;
  partial.replace_extension("exe.part");

  std::string signature;
  if (request.signature && !utf8::trim_space(*request.signature).empty()) {
    signature = *request.signature;
  } else {
    auto fetched = fetch_signature(app, request.url);
    if (!fetched) return std::unexpected(fetched.error());
    signature = std::move(*fetched);
  }

  PartialDownload download(app, updates, partial);
  const auto contents = download.run(request.url);
  if (!contents) return std::unexpected(contents.error());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(contents->data()),
                                            contents->size());
  if (auto verified =
          verify_installer_contents(bytes, request.sha256, signature, updates.public_key);
      !verified)
    return download.discard(verified.error().text);
  // The record vouches for what came over the wire; a file that reads back
  // otherwise is not it.
  const auto digest = download.written_digest();
  if (sha256_hex(bytes) != digest) return download.discard(installer_digest_mismatch);
  if (auto moved = replace_file(partial, installer); !moved) return std::unexpected(moved.error());
  if (auto written =
          write_prepared_record(prepared_record_path(installer), {name, digest, signature});
      !written)
    return std::unexpected(written.error());
  return utf8::repair(installer.string());
}

}  // namespace corvane::update
