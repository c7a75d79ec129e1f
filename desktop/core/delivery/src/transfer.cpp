/*
 * Downloads one document into a part file, checks it and moves it to its final place, sending
 * progress on the way. fetch_document sets up the request and a Stream, whose callbacks run inside
 * client.send: accept_head judges the response and creates the part file, then accept_piece writes
 * each piece. A callback ends the transfer by returning false, after storing a text in failure or
 * setting cancelled, and fetch_document reads these once send has returned. Knowledge requests
 * have stricter checks on status, type and size, and can be cancelled.
 */
#include "corvane/delivery/transfer.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>
#include <string_view>

#include "corvane/ascii.hpp"
#include "corvane/delivery/file_names.hpp"
#include "corvane/delivery/part_file.hpp"
#include "corvane/delivery/placing.hpp"
#include "corvane/delivery/progress.hpp"
#include "corvane/delivery/states.hpp"
#include "corvane/host/host.hpp"
#include "corvane/http_client.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/utf8.hpp"

namespace corvane::delivery::download {
namespace {

using std::chrono_literals::operator""s;

constexpr int transfer_redirect_limit = 10;
constexpr const char* source_changed = "原件不可用或已变化，请刷新知识库后重试";

// Header values with anything but tabs and printable ASCII count as absent.
std::optional<std::string> clean_header(const http::Response& response, std::string_view name) {
  auto value = response.header(name);
  if (!value) return std::nullopt;
  // A name sent as raw UTF-8 bytes, for example, makes the whole header count as missing.
  const bool clean = std::ranges::all_of(*value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  return clean ? value : std::nullopt;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The text before the first ";", trimmed.
std::string_view leading_token(std::string_view value) {
  return trim_blanks(value.substr(0, value.find(';')));
}

// Content-Length, when the body's length is known exactly.
std::optional<std::uint64_t> declared_length(const http::Response& response) {
  // With a transfer coding such as chunked, Content-Length does not decide where the body ends.
  // The raw header is tested, so even an unprintable value counts as present.
  if (response.header("transfer-encoding")) return std::nullopt;
  const auto value = clean_header(response, "content-length");
  if (!value) return std::nullopt;
  const std::string_view digits = trim_blanks(*value);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // from_chars must use up all the digits: "12a" stops early, "+5" does not start and a value
  // above 64 bits is out of range. Such a length counts as unknown.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return length;
}

// Returns the text to show, or nothing for a status that may go on. 409 has two meanings: a lost
// login for an ordinary download, a changed source for a knowledge one.
std::optional<std::string> status_failure(long status, bool knowledge) {
  if (status == 401 || (status == 409 && !knowledge))
    return "设备登录状态已失效，请在设备上重新登录";
  if (status == 409) return "账号、资料来源或原件已变化，请刷新知识库后重试";
  if (status == 502) return "设备离线，请检查设备是否开机并联网";
  if (status < 200 || status > 299) return "设备返回 HTTP " + std::to_string(status);
  return std::nullopt;
}

std::optional<std::string> knowledge_failure(const KnowledgeRequest& knowledge,
                                             const http::Response& response,
                                             std::optional<std::uint64_t> length) {
  const auto content_type = clean_header(response, "content-type");
  // The view from leading_token points into a temporary that dies with this statement, so the
  // lowercase copy is made within it. "Image/PNG; q=1" gives "image/png".
  const std::string media_type = ascii::lower(leading_token(content_type.value_or("")));
  if (knowledge.kind == KnowledgeKind::document) {
    const auto disposition = clean_header(response, "content-disposition");
    const std::string type = ascii::lower(leading_token(disposition.value_or("")));
    if ((type != "attachment" && type != "inline") || media_type == "text/html" ||
        media_type == "application/xhtml+xml")
      return "未收到文档原件，请刷新知识库后重试";
  }
  // An unknown length passes here and is checked while and after the body arrives. With
  // expected_bytes 5, a declared 6 is refused; an expected 0 sets no demand.
  if (response.status != 200 || length == 0 ||
      (knowledge.expected_bytes != 0 && length && *length != knowledge.expected_bytes))
    return source_changed;
  if (knowledge.kind == KnowledgeKind::report && media_type != "text/markdown")
    return source_changed;
  if (knowledge.kind == KnowledgeKind::media && !media_type.starts_with("image/") &&
      !media_type.starts_with("video/"))
    return source_changed;
  return std::nullopt;
}

bool fetches_document(const FetchRequest& request) {
  return request.knowledge && request.knowledge->kind == KnowledgeKind::document;
}

http::Settings client_settings(const FetchRequest& request) {
  http::Settings settings;
  settings.connect_timeout = 30s;
  settings.read_timeout = fetches_document(request) ? 360s : 60s;
  // Without a rule the client returns the 3xx answer: a knowledge download fails on it.
  if (!request.knowledge)
    settings.redirect = [](const Url&, int hops) -> std::optional<std::string> {
      // A hops value of 10 is still allowed; 11 ends the request with this text.
      if (hops > transfer_redirect_limit) return "too many redirects";
      return std::nullopt;
    };
  settings.seam = request.app.settings.network;
  return settings;
}

// What the streaming callbacks learn and hold, from the head to the end.
struct Stream {
  const FetchRequest& request;
  std::optional<std::string> failure{};
  bool cancelled = false;
  bool head_seen = false;
  std::string file_name{};
  std::optional<Placement> placement{};
  std::optional<PartFile> part{};
  std::uint64_t total = 0;  // 0: unknown
  std::uint64_t received = 0;
  std::optional<ProgressPacer> pacer{};

  bool knowledge_cancelled() const {
    return request.knowledge && request.knowledge->cancel.cancelled();
  }

  // The part file is created last, once the status, headers and destination have been accepted, so
  // a refused response leaves none behind. accept_piece depends on part and pacer being set here.
  bool accept_head(const http::Response& response) {
    head_seen = true;
    const bool knowledge = request.knowledge.has_value();
    if (auto refused = status_failure(response.status, knowledge)) return stop(std::move(*refused));
    const auto disposition = clean_header(response, "content-disposition");
    file_name = content_disposition::filename(disposition, request.url, request.name);
    const auto length = declared_length(response);
    if (knowledge)
      if (auto refused = knowledge_failure(*request.knowledge, response, length))
        return stop(std::move(*refused));
    // Without a declared length a knowledge download falls back on the expected size; an ordinary
    // one stays at 0, which starts the progress at -1 percent.
    total = length.value_or(knowledge ? request.knowledge->expected_bytes : 0);
    auto placed = resolve_destination(request.app.desktop->folders, request.destination, file_name);
    if (!placed) return stop(std::move(placed.error().text));
    placement = std::move(*placed);
    auto path = part_file_path(placement->final_path);
    if (!path) return stop("创建文件失败：" + path.error().text);
    auto created = PartFile::create(std::move(*path));
    if (!created) return stop("创建文件失败：" + created.error().text);
    part.emplace(std::move(*created));
    const auto start = ProgressPacer::Clock::now();
    emit_download_progress(request.app, request.key, total ? 0 : -1, 0, total);
    pacer.emplace(knowledge, total, start);
    return true;
  }

  bool accept_piece(std::span<const char> piece) {
    if (request.knowledge) {
      if (knowledge_cancelled()) {
        cancelled = true;
        return false;
      }
      // Tested before the write: with a total of 1000, the piece that would bring received to 1001
      // is not written.
      if (total && received + piece.size() > total) return stop("原件大小已变化");
    }
    if (auto written = part->write(piece); !written)
      return stop("写入文件失败：" + written.error().text);
    received += piece.size();
    if (auto progress = pacer->after_piece(request.key, received, ProgressPacer::Clock::now()))
      emit_download_progress(request.app, progress->key, progress->percent, progress->received,
                             progress->total);
    return true;
  }

  bool stop(std::string text) {
    failure = std::move(text);
    return false;
  }
};

}  // namespace

nlohmann::ordered_json SavedFile::to_json() const {
  nlohmann::ordered_json out;
  out["path"] = path;
  out["name"] = name;
  return out;
}

// Three outcomes: the saved file, an empty optional for a cancelled knowledge download, or an
// error.
Result<std::optional<SavedFile>> fetch_document(const FetchRequest& request) {
  auto& app = request.app;
  const auto record = app.states.find<SavedDownloads>();
  if (!app.desktop || !record) return corvane::fail("下载请求失败：文件服务尚未就绪");

  http::Request get;
  get.url = request.url;
  // identity asks for a body without compression, so the bytes received can be compared with the
  // expected size.
  if (request.knowledge)
    get.headers = {{"X-Expected-Account-Uuid", request.knowledge->expected_account_uuid},
                   {"Accept-Encoding", "identity"}};
  Stream stream{request};
  const http::Sink sink{
      [&stream](const http::Response& head) { return stream.accept_head(head); },
      [&stream](std::span<const char> piece) { return stream.accept_piece(piece); },
      "transfer stopped",
      fetches_document(request) ? std::optional(std::chrono::milliseconds(60s)) : std::nullopt,
      "读取原件超时",
  };
  http::Client client(client_settings(request));
  const auto sent =
      client.send(get, &sink, request.knowledge ? &request.knowledge->cancel.flag() : nullptr);
  // The part file, once made, goes with `stream` unless it was moved into place.
  if (stream.cancelled || (!sent && stream.knowledge_cancelled() && !stream.failure))
    return std::optional<SavedFile>();
  // A reason stored by stop takes precedence over whatever send reported.
  if (stream.failure) return corvane::fail(std::move(*stream.failure));
  if (!sent)
    return corvane::fail((stream.head_seen ? "下载中断：" : "下载请求失败：") + sent.error().text);
  // Catches a body that ended early, such as 999 of 1000 bytes. With no known total, one byte is
  // enough.
  if (request.knowledge &&
      (stream.received == 0 || (stream.total && stream.received != stream.total)))
    return corvane::fail("原件下载不完整，请重试");
  if (auto flushed = stream.part->finish(); !flushed)
    return corvane::fail("写入文件失败：" + flushed.error().text);
  // The last point where a cancel counts; after it the file is moved into place.
  if (stream.knowledge_cancelled()) return std::optional<SavedFile>();

  const auto id = request.destination ? request.download_id : std::nullopt;
  const auto placed =
      move_into_place(*record, app.desktop->folders, *stream.placement, id, stream.part->path());
  if (!placed) return corvane::fail(placed.error().text);
  // Called only after the move has worked: on the return above, the part file still belongs to
  // stream and goes with it.
  stream.part->moved_away();
  // The received count is also sent as the total, so a download of unknown size ends at 100
  // percent with both equal.
  emit_download_progress(app, request.key, 100, stream.received, stream.received);
  const auto last = placed->filename().string();
  return SavedFile{*placed, utf8::repair(placed->string()),
                   last.empty() ? stream.file_name : utf8::repair(last)};
}

}  // namespace corvane::delivery::download
