/*
 * Exercises the claim on the daemon's socket path with real Unix sockets in temporary folders. A
 * claim first takes a lock file beside the socket, then looks at what occupies the path: a dead
 * socket is replaced, while a live one, a silent one or anything that is not a socket makes the
 * claim fail and stays in place. The helpers play the other side, as a foreign listener or a
 * client, and read modes and inodes to show what was touched.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "gaitd/startup/socket_claim.hpp"
#include "testing/temp_folder.hpp"
#include "testing/unix_peer.hpp"
#include "zorl/log.hpp"

namespace {

namespace fs = std::filesystem;
using gaitd::ipc::claim_and_bind;
using gaitd::ipc::claim_socket;
using gaitd::ipc::OwnedFd;
using namespace std::chrono_literals;
using testing::address_of;

// Taken from the system's own table, so the comparison does not depend on how the C library words
// the error.
const std::string ADDRESS_IN_USE = std::system_category().message(EADDRINUSE);

// A Unix socket bound at `path` by the test, listening with `backlog`.
OwnedFd listen_at(const fs::path& path, int backlog) {
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto address = address_of(path);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // A small backlog lets a test fill the queue, as nobody accepts on this socket.
  EXPECT_EQ(::listen(fd.get(), backlog), 0);
  return fd;
}

// The result of connect is not looked at: being non-blocking, it returns at once even when the
// listener's queue is full. The caller holds the descriptor to keep the connection open.
OwnedFd connect_without_waiting(const fs::path& path) {
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const auto address = address_of(path);
  ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  return fd;
}

// lstat reports on a symlink itself instead of its target. The mask drops the file type, so a
// socket with st_mode 0140660 gives 0660.
unsigned mode_of(const fs::path& path) {
  struct stat seen {};
  EXPECT_EQ(::lstat(path.c_str(), &seen), 0) << path;
  return seen.st_mode & 07777;
}

// Compared before and after a claim to tell a file left in place from one that was replaced under
// the same name.
ino_t inode_of(const fs::path& path) {
  struct stat seen {};
  EXPECT_EQ(::lstat(path.c_str(), &seen), 0) << path;
  return seen.st_ino;
}

TEST(SocketClaim, BindsInAMissingFolderWithSocketMode0660AndPrivateLockFile) {
  testing::TempFolder dir("claim");
  const auto socket = dir / "deep/er/gaitd.sock";
  auto claimed = claim_and_bind(socket);
  ASSERT_TRUE(claimed) << claimed.error().text;
  EXPECT_EQ(mode_of(socket), 0660u);
  EXPECT_EQ(mode_of(dir / "deep/er/gaitd.sock.lock"), 0600u);
  EXPECT_EQ(gaitd::ipc::lock_path(socket), dir / "deep/er/gaitd.sock.lock");
  // The listener is live: a client gets in.
  auto client = connect_without_waiting(socket);
  // The client is already in the queue, so accept finds a connection waiting.
  OwnedFd accepted(::accept(claimed->listener.get(), nullptr, nullptr));
  EXPECT_GE(accepted.get(), 0);
}

TEST(SocketClaim, SecondClaimIsRefusedWhileTheLockIsHeldAndLeavesTheSocketAlone) {
  testing::TempFolder dir("claim");
  const auto socket = dir / "gaitd.sock";
  auto first = claim_and_bind(socket);
  ASSERT_TRUE(first);
  const auto inode = inode_of(socket);

  auto second = claim_and_bind(socket);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, gaitd::ipc::LOCK_HELD_TEXT);
  // Taking the lock alone fails with the same text, so the refusal comes from the lock and not
  // from the bound socket.
  auto lock_only = claim_socket(socket);
  ASSERT_FALSE(lock_only);
  EXPECT_EQ(lock_only.error().text, gaitd::ipc::LOCK_HELD_TEXT);
  EXPECT_EQ(inode_of(socket), inode);

  // Closing the lock file releases it; the lock file itself stays.
  first->lock.file.reset();
  // The first listener is still open here, yet claim_socket succeeds: it goes by the lock only.
  EXPECT_TRUE(claim_socket(socket));
  EXPECT_TRUE(fs::exists(dir / "gaitd.sock.lock"));
}

TEST(SocketClaim, LeftoverSocketFileWithNobodyListeningIsReplaced) {
  testing::TempFolder dir("claim");
  const auto socket = dir / "gaitd.sock";
  { auto dead = listen_at(socket, 1); }  // closed: the file stays, nobody answers
  ASSERT_TRUE(fs::is_socket(socket));

  // Must exist before the claim, or the warning would be missed.
  zorl::log::Capture logs;
  auto claimed = claim_and_bind(socket);
  ASSERT_TRUE(claimed) << claimed.error().text;
  const auto warnings = logs.with_message("removing stale socket");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, zorl::log::Level::warn);
  EXPECT_EQ(warnings[0].field("path"), socket.string());
  EXPECT_EQ(mode_of(socket), 0660u);
  auto client = connect_without_waiting(socket);
  OwnedFd accepted(::accept(claimed->listener.get(), nullptr, nullptr));
  EXPECT_GE(accepted.get(), 0);
}

TEST(SocketClaim, PathsThatAreNotSocketsAreRefusedUntouched) {
  testing::TempFolder dir("claim");
  const auto live = dir / "live.sock";
  // Held open through the loop, so the symlink to a socket points at one that is really listening
  // and is still refused.
  auto other = listen_at(live, 1);
  struct Case {
    const char* name;
    void (*make)(const fs::path& at, const fs::path& live);
  };
  const Case cases[] = {
      {"regular file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "keep me"; }},
      {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"dangling symlink",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("nowhere", at); }},
      // Not followed, even to a socket.
      {"symlink to a socket",
       [](const fs::path& at, const fs::path& live) { fs::create_symlink(live, at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto socket = dir / (std::string(c.name) + ".sock");
    c.make(socket, live);
    // For the symlink cases this is the inode of the link, which shows that the link itself
    // survived.
    const auto inode = inode_of(socket);
    auto claimed = claim_and_bind(socket);
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().text, gaitd::ipc::NOT_A_SOCKET_TEXT);
    EXPECT_EQ(inode_of(socket), inode);
  }
  std::ifstream kept(dir / "regular file.sock");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

TEST(SocketClaim, ASocketThatAnswersOrStaysSilentKeepsTheClaimRefused) {
  testing::TempFolder dir("claim");
  // Somebody serves the path without holding our lock.
  const auto answering = dir / "answering.sock";
  // The queue has room, so the probe connects and the path counts as in use.
  auto server = listen_at(answering, 8);
  auto refused = claim_and_bind(answering, 200ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, ADDRESS_IN_USE);
  EXPECT_TRUE(fs::is_socket(answering));

  // A listener whose backlog is full never takes the probe within its time.
  const auto silent = dir / "silent.sock";
  auto stuck = listen_at(silent, 0);
  // With a backlog of 0 Linux still queues one connection. This one takes that place and must stay
  // open while the claim probes.
  auto queued = connect_without_waiting(silent);
  auto refused_silent = claim_and_bind(silent, 200ms);
  ASSERT_FALSE(refused_silent);
  // Running out of time is treated like an answer: the path is taken and its file stays.
  EXPECT_EQ(refused_silent.error().text, ADDRESS_IN_USE);
  EXPECT_TRUE(fs::is_socket(silent));
}

TEST(SocketClaim, LockFileThatIsASymlinkIsNotFollowed) {
  testing::TempFolder dir("claim");
  const auto socket = dir / "gaitd.sock";
  const auto target = dir / "elsewhere";
  // The target does not exist, so an open that followed the link could create it. ELOOP is what
  // open reports for a symlink under O_NOFOLLOW.
  fs::create_symlink(target, gaitd::ipc::lock_path(socket));
  auto claimed = claim_and_bind(socket);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().text, std::system_category().message(ELOOP));
  EXPECT_FALSE(fs::exists(target));
  // The failed lock ends the claim before anything is bound.
  EXPECT_FALSE(fs::exists(socket));
}

}  // namespace
