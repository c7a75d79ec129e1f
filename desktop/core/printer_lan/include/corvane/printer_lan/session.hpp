#pragma once
// One printer session: the record that the session table, every request and
// every connection or server task of the session share. It lives until the
// last of them lets go; closing it is once and for all.
//
// Threads: any. The identity members never change after opening. The
// closed flag is atomic; the maps and the confirmed serial are each behind
// their own lock, held for short steps only and never two at once.
//
// Every wait of an action, a connection or a server of the session races
// the closed signal: a blocking step polls `closed_signal().flag()` or puts
// its wake descriptor beside its own in `poll`, and ends soon after it fires.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "corvane/cancel_signal.hpp"
#include "corvane/error.hpp"
#include "corvane/guarded.hpp"

namespace corvane::printer_lan {

inline constexpr const char* session_closed = "打印传输会话已关闭";
// A guarded network step failed, or ran out of its time.
inline constexpr const char* step_unfinished = "打印机传输暂未完成，请检查连接";

enum class PrinterProtocol { anycubic, elegoo_cc2 };

using Ipv4Address = std::array<std::uint8_t, 4>;
// "10.0.0.1"
std::string dotted(const Ipv4Address& address);

// A verified print file in the session's folder, named by its id. Shared:
// a transfer that holds one keeps it after it has left the session.
struct PrintFile {
  std::filesystem::path path;
  std::string md5;  // 32 lower-case hexadecimal digits
  std::uint64_t size = 0;
};

// A connection to the printer, as closing a session needs it.
class PrinterSocket {
 public:
  virtual ~PrinterSocket() = default;
  // Fires the connection's stop signal: its reading task and every wait on
  // it end. Does not block.
  virtual void stop() = 0;
  // Waits for a write in progress, then shuts the write direction down;
  // failures are ignored. Blocks: runs off the runtime's workers.
  virtual void shutdown_writer() = 0;
};

// A running file-pull server of one print file.
struct PullServer {
  std::shared_ptr<const PrintFile> file;
  std::string request_id;  // the `id` of the request that started it, for progress events
  std::string path;        // "/" and a random identifier
  CancelWriter stop;
};

// Runs blocking work off the runtime's workers; nobody waits for it.
using Spawn = std::function<void(std::function<void()>)>;

class PrinterSession;

// One of the session's four operation permits, returned when it goes.
class OperationPermit {
 public:
  OperationPermit(OperationPermit&& other) noexcept
      : session_(std::exchange(other.session_, nullptr)) {}
  OperationPermit& operator=(OperationPermit&&) = delete;
  ~OperationPermit();

 private:
  friend class PrinterSession;
  explicit OperationPermit(PrinterSession* session) : session_(session) {}
  PrinterSession* session_;
};

class PrinterSession {
 public:
  static constexpr std::ptrdiff_t permits = 4;

  struct Opening {
    std::string account;
    Ipv4Address address{};
    PrinterProtocol protocol = PrinterProtocol::anycubic;
    std::filesystem::path folder;  // made by the opener; removed when the session closes
    Spawn spawn;                   // runs the jobs that finish a closing
  };
  explicit PrinterSession(Opening opening);
  PrinterSession(const PrinterSession&) = delete;
  PrinterSession& operator=(const PrinterSession&) = delete;

  const std::string& account() const { return opening_.account; }
  const Ipv4Address& address() const { return opening_.address; }
  PrinterProtocol protocol() const { return opening_.protocol; }
  const std::filesystem::path& folder() const { return opening_.folder; }

  bool closed() const { return closed_watcher_.cancelled(); }
  CancelWatcher closed_signal() const { return closed_watcher_; }

  // A permit when one of the four is free, without waiting; nothing otherwise.
  std::optional<OperationPermit> try_permit();

  // Set by a UDP query whose answer names a supported printer.
  Guarded<std::optional<std::string>> confirmed_serial;
  Guarded<std::map<std::string, std::shared_ptr<PrinterSocket>>> sockets;
  Guarded<std::map<std::string, std::shared_ptr<const PrintFile>>> print_files;
  Guarded<std::map<std::string, std::shared_ptr<PullServer>>> pull_servers;

 private:
  friend class OperationPermit;
  friend void close_session(PrinterSession& session);
  Opening opening_;
  CancelWriter closed_writer_;
  CancelWatcher closed_watcher_;
  std::atomic<bool> closing_{false};
  std::counting_semaphore<permits> free_permits_{permits};
};

// Sets the closed flag and fires the signal, stops every pull server and
// connection, forgets the print files, and leaves two kinds of detached
// jobs behind: one per connection that shuts its write side down, and one
// that removes the session's folder. Returns before those jobs end. A
// second call does nothing; a map whose lock is broken is skipped.
void close_session(PrinterSession& session);

// Removes `folder` with everything in it: up to `tries` attempts `pause`
// apart, ending at the first success or once the folder is gone, giving up
// silently after the last failure. Blocks.
void remove_session_dir(const std::filesystem::path& folder, int tries = 20,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(100));

// "打印传输会话已关闭" once the session is closed.
Result<void> ensure_open(const PrinterSession& session);

// A guarded step's failure. An `own` failure reaches the caller as written
// (a connect refused before its limit, a refusal the step made of what it
// received); any other becomes "打印机传输暂未完成，请检查连接".
struct StepFailure {
  std::string text;
  bool own = false;
};
template <class T>
using StepResult = std::expected<T, StepFailure>;

// Runs one network step of the session (a connect, an HTTP exchange, a read)
// bound to the session's life: refused without starting once the session
// is closed; `step` gets the closed signal to race its waits against; when
// the session closed meanwhile the step's result is dropped. Each ending of a
// closed session is "打印传输会话已关闭". Runs `step` on the calling thread.
template <class T, class Step>
Result<T> session_guarded(const PrinterSession& session, Step&& step) {
  if (session.closed()) return fail(session_closed);
  const CancelWatcher closed = session.closed_signal();
  StepResult<T> outcome = std::forward<Step>(step)(closed);
  if (session.closed()) return fail(session_closed);
  if (!outcome)
    return fail(outcome.error().own ? std::move(outcome.error().text) : step_unfinished);
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*outcome);
}

}  // namespace corvane::printer_lan
