#pragma once
// A folder of our own through the kernel's FUSE interface, for listings
// that fail the way a disk or a network share can: a fixed tree of folders
// and empty files whose top listing fails with EIO once, at one position.
// Mounting needs root (CI runs as root); `mount` says why it could not.
//
// Threads: one server thread answers the kernel until the folder goes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::testing {

class FuseFolder {
 public:
  struct Entry {
    std::string path;  // "a" or "a/b.exe", parents listed before their children
    bool folder = false;
  };
  // Mounts `tree` at `at` (an empty folder); the top listing fails once
  // when it reaches the entry at `failing_position` (0 for the first).
  static Result<std::unique_ptr<FuseFolder>> mount(const std::filesystem::path& at,
                                                   std::vector<Entry> tree,
                                                   std::size_t failing_position);
  ~FuseFolder();
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;

  // How many times the top listing was asked for the failing position.
  int failing_reads() const { return failing_reads_; }

 private:
  struct Node {
    std::string name;
    std::uint64_t parent = 0;
    bool folder = false;
  };
  FuseFolder(std::filesystem::path at, int device, std::vector<Node> nodes, std::size_t failing)
      : at_(std::move(at)), device_(device), nodes_(std::move(nodes)), failing_(failing) {}
  void serve();
  void answer(std::uint64_t unique, int error, const void* body, std::size_t size);
  void answer_request(const char* request);

  std::filesystem::path at_;
  int device_;
  std::vector<Node> nodes_;  // node id i + 1; the root is node 1
  std::size_t failing_;
  std::atomic<int> failing_reads_{0};
  std::thread server_;
};

}  // namespace corvane::testing
