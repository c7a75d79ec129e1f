#include "corvane/printer_lan/print_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "corvane/ascii.hpp"
#include "corvane/descriptor.hpp"
#include "corvane/md5.hpp"
#include "corvane/printer_lan/pull_server.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/random.hpp"
#include "corvane/sha256.hpp"
#include "corvane/url.hpp"
#include "corvane/write_all.hpp"

namespace corvane::printer_lan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view download_path = "/printer3d/app/download/";
constexpr auto download_time = std::chrono::seconds(600);

bool identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool lower_hex_sha256(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<std::uint64_t> file_size(const nlohmann::json& request) {
  const auto it = request.find("size");
  const auto size = it == request.end() ? std::nullopt : whole_number(*it);
  if (!size || *size < 1 || *size > largest_print_file) return std::nullopt;
  return size;
}

// An announced length other than the expected one; none announced is fine.
bool announced_length_matches(const http::Response& head, std::uint64_t size) {
  const auto length = head.header("content-length");
  if (!length) return true;
  std::uint64_t announced = 0;
  const auto [end, error] =
      std::from_chars(length->data(), length->data() + length->size(), announced);
  return error == std::errc() && end == length->data() + length->size() && announced == size;
}

std::span<const std::uint8_t> bytes_of(std::span<const char> piece) {
  return {reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()};
}

// The file a download writes into; removed unless it was kept under its
// final name.
class PartFile {
 public:
  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    fd_.reset();
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }

  Result<void> create(fs::path path) {
    fd_.reset(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_.valid()) return fail(cannot_save_file);
    path_ = std::move(path);
    return {};
  }
  bool write(std::span<const char> piece) {
    return write_all(fd_.get(), {piece.data(), piece.size()});
  }
  // Flushed through to the disk, closed and renamed to `final_path`.
  Result<void> keep_as(const fs::path& final_path) {
    const bool flushed = fsync(fd_.get()) == 0;
    const bool closed = fd_.close();
    if (!flushed || !closed || rename(path_.c_str(), final_path.c_str()) != 0)
      return fail(cannot_save_file);
    path_.clear();
    return {};
  }

 private:
  Descriptor fd_;
  fs::path path_;
};

// The body as it arrives: counted against the expected size, written and digested.
struct Receipt {
  std::uint64_t expected = 0;
  std::uint64_t count = 0;
  Sha256 sha256;
  Md5 md5;
  std::optional<std::string> refusal;
};

}  // namespace

Result<void> check_download_url(std::string_view text, std::string_view relay_host) {
  const auto url = parse_url(text);
  if (!url) return fail(bad_download_url);
  const std::string_view path = url->path;
  const bool shaped = url->scheme == "https" && url->host == ascii::lower(relay_host) &&
                      url->port == download_port && url->username.empty() && !url->password &&
                      !url->query && !url->fragment && path.size() == download_path.size() + 43 &&
                      path.starts_with(download_path) &&
                      std::ranges::all_of(path.substr(download_path.size()), identifier_char);
  if (!shaped) return fail(bad_download_url);
  return {};
}

Result<nlohmann::ordered_json> open_print_file(PrinterSession& session,
                                               const nlohmann::json& request, const PrintBox& box) {
  const auto url = require_str(request, "url");
  if (!url) return std::unexpected(url.error());
  if (auto checked = check_download_url(*url, box.relay_host); !checked)
    return std::unexpected(checked.error());
  const auto sha256 = require_str(request, "sha256");
  if (!sha256) return std::unexpected(sha256.error());
  if (!lower_hex_sha256(*sha256)) return fail(bad_checksum);
  const auto size = file_size(request);
  if (!size) return fail(bad_file_size);
  const auto room = session.print_files.with([](auto& files) { return files.size(); });
  if (!room) return fail(files_unusable);
  if (*room >= print_file_limit) return fail(too_many_files);
  auto client = http_client(download_time, box.network);
  if (!client) return std::unexpected(client.error());

  std::string file_id;
  PartFile part;
  Receipt receipt;
  receipt.expected = *size;
  http::Sink sink;
  sink.head = [&](const http::Response& head) {
    if (head.status != 200 || !announced_length_matches(head, receipt.expected)) {
      receipt.refusal = download_unverified;
      return false;
    }
    auto id = random_base64url_32();
    if (!id) {
      receipt.refusal = id.error().text;
      return false;
    }
    file_id = std::move(*id);
    if (auto created = part.create(session.folder() / (file_id + ".part")); !created) {
      receipt.refusal = created.error().text;
      return false;
    }
    return true;
  };
  sink.data = [&](std::span<const char> piece) {
    // Refused at the first byte too many, without waiting for the rest.
    if (piece.size() > receipt.expected - receipt.count) {
      receipt.refusal = download_too_long;
      return false;
    }
    receipt.count += piece.size();
    if (!part.write(piece)) {
      receipt.refusal = cannot_save_file;
      return false;
    }
    receipt.sha256.add(bytes_of(piece));
    receipt.md5.add(bytes_of(piece));
    return true;
  };
  const http::Request get{"GET", std::string(*url)};
  auto fetched = session_guarded<http::Response>(
      session, [&](const CancelWatcher& closed) -> StepResult<http::Response> {
        auto answer = (*client)->send(get, &sink, &closed.flag());
        if (receipt.refusal) return std::unexpected(StepFailure{*receipt.refusal, true});
        if (!answer) return std::unexpected(StepFailure{std::move(answer.error().text)});
        return std::move(*answer);
      });
  if (!fetched) return std::unexpected(fetched.error());
  if (receipt.count != receipt.expected || receipt.sha256.hex() != *sha256)
    return fail(download_unverified);
  const fs::path final_path = session.folder() / file_id;
  if (auto kept = part.keep_as(final_path); !kept) return std::unexpected(kept.error());

  auto entry = std::make_shared<const PrintFile>(PrintFile{final_path, receipt.md5.hex(), *size});
  auto listed = session.print_files.with([&](auto& files) -> Result<void> {
    if (session.closed()) return fail(session_closed);
    if (files.size() >= print_file_limit) return fail(too_many_files);
    files[file_id] = entry;
    return {};
  });
  if (!listed || !*listed) {
    // Nobody could ever name it: it goes now rather than with the folder.
    std::error_code ignored;
    fs::remove(final_path, ignored);
    return fail(listed ? listed->error().text : files_unusable);
  }
  return nlohmann::ordered_json{{"fileId", file_id}, {"size", *size}, {"md5", entry->md5}};
}

Result<std::shared_ptr<const PrintFile>> find_print_file(PrinterSession& session,
                                                         std::string_view file_id) {
  if (auto open = ensure_open(session); !open) return std::unexpected(open.error());
  auto found = session.print_files.with([&](auto& files) -> std::shared_ptr<const PrintFile> {
    const auto it = files.find(std::string(file_id));
    return it == files.end() ? nullptr : it->second;
  });
  if (!found) return fail(files_unusable);
  if (!*found) return fail(no_such_file);
  return std::move(*found);
}

Result<void> stop_print_file(PrinterSession& session, const nlohmann::json& request) {
  const auto given = require_str(request, "fileId");
  if (!given) return std::unexpected(given.error());
  const std::string file_id(*given);
  if (auto stopped = stop_pull_server(session, file_id); !stopped) return stopped;
  auto file = session.print_files.with([&](auto& files) -> std::shared_ptr<const PrintFile> {
    const auto it = files.find(file_id);
    return it == files.end() ? nullptr : it->second;
  });
  if (!file) return fail(files_unusable);
  if (!*file) return {};
  if (unlink((*file)->path.c_str()) != 0 && errno != ENOENT) return fail(file_not_removed);
  if (!session.print_files.with([&](auto& files) {
        if (const auto it = files.find(file_id); it != files.end() && it->second == *file)
          files.erase(it);
      }))
    return fail(files_unusable);
  return {};
}

}  // namespace corvane::printer_lan
