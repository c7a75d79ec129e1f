#pragma once
// The body of an installer streamed into its partial file ("exe.part"), with
// `update-progress` events and the digest of the bytes as they were written.
// One download on one worker thread of the asynchronous runtime; progress
// events are carried to the UI thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "corvane/descriptor.hpp"
#include "corvane/error.hpp"
#include "corvane/host/host.hpp"
#include "corvane/sha256.hpp"
#include "corvane/update/installer_state.hpp"

namespace corvane::http {
struct Response;
}

namespace corvane::update {

inline constexpr const char* update_progress_event = "update-progress";

inline constexpr const char* download_unreachable = "下载请求失败：";
inline constexpr const char* download_status = "下载失败，服务器返回 HTTP ";
inline constexpr const char* partial_not_created = "创建文件失败：";
inline constexpr const char* download_interrupted = "下载中断：";
inline constexpr const char* partial_not_written = "写入文件失败：";

// A ceiling of our own where nothing else bounds a body: an installer is
// read back whole to be verified.
inline constexpr std::uint64_t installer_limit = 512ull * 1024 * 1024;

// The payload of `update-progress`: percent is 0 to 100, or -1 while no
// size is announced; total is the announced size (0: none), never below
// `received` once bytes arrive.
struct UpdateProgress {
  std::int32_t percent = 0;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  bool operator==(const UpdateProgress&) const = default;
};

// Sends `update-progress` to every window.
void emit_update_progress(host::Host& app, const UpdateProgress& progress);

class PartialDownload {
 public:
  PartialDownload(host::Host& app, const InstallerUpdates& updates, std::filesystem::path partial);
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  // The finished file as read back through the descriptor it was written
  // with: a name swapped meanwhile changes nothing of it. The partial file is
  // opened without following a link; an installer over `installer_limit`
  // bytes (announced or received) fails with `download_interrupted` + the
  // reason. Failures after the file was made delete it.
  Result<std::string> run(const std::string& url);

  // The SHA-256 of every byte written, 64 lower-case hexadecimal digits.
  std::string written_digest();

  // Deletes the partial file after a failure that happened after it was made.
  std::unexpected<Error> discard(std::string text);

 private:
  bool open(const http::Response& head);
  bool take(std::span<const char> piece);
  void emit(const UpdateProgress& progress);
  Result<std::string> read_back() const;

  host::Host& app_;
  const InstallerUpdates& updates_;
  std::filesystem::path partial_;
  Descriptor fd_;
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

}  // namespace corvane::update
