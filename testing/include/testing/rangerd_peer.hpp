#pragma once
// A stand-in for the depth-sensor daemon on a real Unix socket in a temporary
// folder: it takes connection after connection on a thread of its own, keeps
// each one's request line, and plays the test's session on it (reply,
// frames, close). Lines for the session are built with `stream_reply` and
// `frame_line`.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/temp_folder.hpp"

namespace testing {

class RangerdPeer {
 public:
  // Runs on the peer's thread for connection `index` (from 0) after its
  // request line was read; the connection closes when it returns.
  using Session = std::function<void(int fd, std::size_t index)>;

  explicit RangerdPeer(Session session);
  ~RangerdPeer();
  RangerdPeer(const RangerdPeer&) = delete;
  RangerdPeer& operator=(const RangerdPeer&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::size_t connections() const { return connections_.load(); }
  std::vector<std::string> requests() const;

 private:
  TempFolder folder_{"rangerd"};
  std::filesystem::path path_;
  int listener_ = -1;
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The reply to tof.stream with id 1, line feed included.
std::string stream_reply(bool accepted, std::string_view unavailable = {});
// A tof.frame notification, line feed included.
std::string frame_line(const std::vector<std::uint16_t>& distance_mm,
                       const std::vector<std::uint8_t>& status);

}  // namespace testing
