/*
 * Gives the main page the contents of files the user dropped on a window or copied to the
 * clipboard. Reading the clipboard enters its paths in a shared DeliveredFiles set, and a later
 * read is accepted only for a path in that set or one the windows report as dropped. Both commands
 * must therefore be built with the same set. Permission is decided on the UI thread, and the
 * blocking file read then runs on a worker.
 */
#include "corvane/delivery/dropped_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>

#include "corvane/delivery/saved_download_commands.hpp"
#include "corvane/descriptor.hpp"
#include "corvane/host/host.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/system_text.hpp"
#include "corvane/utf8.hpp"

namespace corvane::delivery::dropped {
namespace dropped_files_detail {

// Reads no more than one byte past the limit, so that a file growing
// meanwhile cannot take more memory than that.
Result<std::vector<std::uint8_t>> read_bounded(const Descriptor& file, std::uint64_t expected) {
  // The extra byte lets an unchanged file end without growing the buffer: 100 expected bytes get
  // 101 slots, the first full read fills 100 and the next returns 0.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(expected) + 1);
  std::size_t filled = 0;
  while (true) {
    // Checked before reading, because a read into zero remaining bytes would return 0 and look
    // like the end of the file. A full buffer larger than the limit proves that the file is too
    // large.
    if (filled == bytes.size()) {
      if (bytes.size() > max_file_bytes) return corvane::fail(std::string(too_large));
      // Doubling is capped at one byte past the limit, so a file of exactly the limit still fits
      // and one more byte is noticed.
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, max_file_bytes + 1));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    // A signal interrupted the call before any data arrived, so the same read is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return corvane::fail("读取失败：" + system_text(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace dropped_files_detail

// Blocks on the file system. O_NONBLOCK keeps the open from hanging on a pipe that has no writer,
// so the type test below can refuse it.
Result<std::vector<std::uint8_t>> read_dropped_file(const std::filesystem::path& path) {
  namespace detail = dropped_files_detail;
  // Judged by the descriptor, not the name: whatever stands there after the
  // test is what gets read.
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.get() < 0) return corvane::fail("无法读取文件：" + system_text(errno));
  struct stat attributes {};
  if (::fstat(file.get(), &attributes) != 0)
    return corvane::fail("无法读取文件：" + system_text(errno));
  if (S_ISDIR(attributes.st_mode)) return corvane::fail(std::string(folder_refused));
  // Devices and pipes have no size to test and may never end.
  if (!S_ISREG(attributes.st_mode)) return corvane::fail("无法读取文件：不是普通文件");
  const auto size = static_cast<std::uint64_t>(attributes.st_size);
  // Refuses a large file before any buffer is allocated; read_bounded repeats the limit for growth
  // after this point.
  if (size > max_file_bytes) return corvane::fail(std::string(too_large));
  return detail::read_bounded(file, size);
}

void read_clipboard_files(platform::Clipboard& clipboard, platform::Clipboard::FilesRead done) {
  clipboard.read_files([done = std::move(done)](Result<std::vector<std::string>> files) {
    if (!files) return done(corvane::fail("读取剪贴板失败：" + files.error().text));
    // Repaired here, before the paths are stored or sent, so the text the page gets is the same
    // text the set is later searched for. JSON output also needs well-formed UTF-8.
    for (auto& file : *files) file = utf8::repair(file);
    done(std::move(files));
  });
}

platform::Command read_dropped_file_command(host::Host& app,
                                            std::shared_ptr<DeliveredFiles> delivered) {
  return {"read_dropped_file",
          {{"path", platform::ArgKind::string}},
          [&app, delivered](const platform::Invocation& call, platform::Reply reply) {
            // The page's address and the windows' drops belong to the UI thread: asked here.
            if (!platform::is_main_front_end(*call.window))
              return reply.reject(std::string(not_main_page_for_files));
            auto path = call.args.at("path").get<std::string>();
            const auto copied = delivered->with(
                [&](const std::set<std::string>& paths) { return paths.contains(path); });
            // The path must match a delivered one exactly as text. If the set cannot be used, that
            // counts as not found and the windows' drops still decide.
            if (!copied.value_or(false) && !(app.desktop && app.desktop->windows.was_dropped(path)))
              return reply.reject(std::string(not_delivered));
            app.spawn_blocking([path = std::move(path), reply = std::move(reply)] {
              auto bytes = read_dropped_file(path);
              if (!bytes) return reply.reject(bytes.error().text);
              reply.resolve(platform::Answer(std::move(*bytes)));
            });
          }};
}

platform::Command read_clipboard_files_command(host::Host& app,
                                               std::shared_ptr<DeliveredFiles> delivered) {
  return {"read_clipboard_files",
          {},
          [&app, delivered](const platform::Invocation& call, platform::Reply reply) {
            if (!platform::is_main_front_end(*call.window))
              return reply.reject(std::string(not_main_page_for_files));
            // Asked of the clipboard's owner; the answer comes back later.
            read_clipboard_files(
                app.desktop->clipboard,
                [delivered, reply = std::move(reply)](Result<std::vector<std::string>> files) {
                  if (!files) return reply.reject(std::move(files.error().text));
                  // Entered before the reply, so a read the page requests on receiving the answer
                  // already finds its path. The strings are copied here because the reply below
                  // moves them out. Paths from earlier clipboard reads stay in the set.
                  delivered->with([&](std::set<std::string>& paths) {
                    paths.insert(files->begin(), files->end());
                  });
                  reply.resolve(nlohmann::ordered_json(std::move(*files)));
                });
          }};
}

}  // namespace corvane::delivery::dropped
