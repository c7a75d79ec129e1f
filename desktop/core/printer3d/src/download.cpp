#include "corvane/printer3d/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

#include "corvane/descriptor.hpp"
#include "corvane/printer3d/prepare.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "corvane/write_all.hpp"

namespace corvane::printer3d {
namespace {

std::optional<std::uint64_t> announced_length(const http::Response& head) {
  const auto length = head.header("content-length");
  if (!length) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
  if (error != std::errc{} || end != length->data() + length->size()) return std::nullopt;
  return value;
}

std::uint32_t little_endian(const std::uint8_t* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

// The model as the box sends it, into the partial file.
class Transfer {
 public:
  Transfer(const DownloadJob& job, std::filesystem::path part)
      : job_(job), part_(std::move(part)) {}

  // The bytes received, the file flushed and closed.
  Result<std::uint64_t> run() {
    const http::Sink sink{.head = [this](const http::Response& head) { return begin(head); },
                          .data = [this](std::span<const char> piece) { return take(piece); }};
    const auto answer = job_.client->send(
        {.url = job_.model_url, .headers = {{"X-Expected-Account-UUID", job_.account}}}, &sink);
    if (failure_) return corvane::fail(*failure_);
    if (!answer) return corvane::fail(fd_.valid() ? model_interrupted : model_unreachable);
    if (!fd_.valid()) return corvane::fail(model_unreachable);
    const bool flushed = ::fsync(fd_.get()) == 0;
    if (!fd_.close() || !flushed) return corvane::fail(model_not_flushed);
    return received_;
  }

 private:
  bool stop(const char* text) {
    failure_ = text;
    return false;
  }

  bool begin(const http::Response& head) {
    if (head.status < 200 || head.status > 299) {
      failure_ = model_refused(head.status);
      return false;
    }
    total_ = announced_length(head);
    if (total_ && *total_ > model_limit) return stop(model_too_large);
    fd_.reset(::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_.valid()) return stop(model_not_created);
    last_progress_ = std::chrono::steady_clock::now();
    return true;
  }

  bool take(std::span<const char> piece) {
    received_ += piece.size();
    if (received_ > model_limit) return stop(model_too_large);
    if (!write_all(fd_.get(), {piece.data(), piece.size()})) return stop(model_not_written);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_progress_ > job_.progress_interval) {
      const auto total = total_ ? nlohmann::json(*total_) : nlohmann::json();
      auto written =
          write_status(job_.folder, {{"downloadedBytes", received_}, {"totalBytes", total}});
      if (!written) {
        failure_ = written.error().text;
        return false;
      }
      last_progress_ = now;
    }
    return true;
  }

  const DownloadJob& job_;
  std::filesystem::path part_;
  corvane::Descriptor fd_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> total_;
  std::chrono::steady_clock::time_point last_progress_;
  std::optional<std::string> failure_;
};

// "glTF", version 2, and the length field equal to what arrived.
Result<void> check_glb(const std::filesystem::path& part, std::uint64_t received) {
  const corvane::Descriptor fd(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return corvane::fail(model_incomplete);
  std::array<std::uint8_t, 12> header{};
  std::size_t have = 0;
  while (have < header.size()) {
    const ssize_t got = ::read(fd.get(), header.data() + have, header.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += std::size_t(got);
  }
  if (have < header.size()) return corvane::fail(model_incomplete);
  if (header[0] != 'g' || header[1] != 'l' || header[2] != 'T' || header[3] != 'F' ||
      little_endian(&header[4]) != 2 || little_endian(&header[8]) != received)
    return corvane::fail(model_not_glb);
  return {};
}

Result<void> download_and_prepare(const DownloadJob& job) {
  if (!job.resume) {
    const auto part = job.folder / "model.glb.part";
    const auto received = Transfer(job, part).run();
    if (!received) return std::unexpected(received.error());
    if (auto checked = check_glb(part, *received); !checked) return checked;
    // Renamed over the old model: it stays whole until the new one is in place.
    if (std::rename(part.c_str(), (job.folder / "model.glb").c_str()) != 0)
      return corvane::fail(model_not_saved);
    const auto written = write_status(job.folder, {{"phase", "preparing"},
                                                   {"message", "模型已下载，正在准备上色网格"},
                                                   {"downloadedBytes", *received},
                                                   {"totalBytes", *received}});
    if (!written) return std::unexpected(written.error());
  }
  const auto prepared = prepare_outputs(job.helper, job.folder);
  if (!prepared) return std::unexpected(prepared.error());
  return {};
}

}  // namespace

std::string model_refused(long status) {
  return "模型下载失败（HTTP " + std::to_string(status) + "），请重新连接盒子";
}

void download_model(DownloadJob job) {
  auto outcome = download_and_prepare(job);
  if (!outcome) {
    std::error_code ignored;
    std::filesystem::remove(job.folder / "model.glb.part", ignored);
    (void)write_status(job.folder, {{"phase", "failed"}, {"message", outcome.error().text}});
  }
  // The job's guard ends with it here, whatever happened.
}

}  // namespace corvane::printer3d
