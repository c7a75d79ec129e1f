#pragma once
// Fetching one document over HTTPS into its final place. The body streams
// into a part file beside that place, the page sees `download-progress`
// events on the way, and the file is moved into place only when the whole
// body arrived and passed its checks; every other ending deletes the part
// file (folders made for the destination stay).
//
// A knowledge download (with a `KnowledgeRequest`) is bound to one account,
// follows no redirect, tests the response against the kind of document
// asked for and stops when its cancel signal turns true. An ordinary one
// fetches the address as given, follows up to 10 redirects and checks only
// the status.
//
// Blocks on the network and the file system: call it from a task of the
// shared runtime, never from the UI thread. Any number may run at once.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "corvane/cancel_signal.hpp"
#include "corvane/error.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::download {

enum class KnowledgeKind { report, media, document };

struct KnowledgeRequest {
  std::string expected_account_uuid;  // sent as X-Expected-Account-Uuid
  CancelWatcher cancel;
  std::uint64_t expected_bytes = 0;  // 0: unknown
  KnowledgeKind kind = KnowledgeKind::document;
};

struct FetchRequest {
  host::Host& app;  // states, folders, events and the network route
  std::string url;
  std::string name;  // the page's fallback file name
  std::string key;   // of the progress events; empty sends none
  // The place the user chose; none puts the file under a free name in the
  // Downloads folder.
  std::optional<std::filesystem::path> destination{};
  std::optional<std::string> download_id{};  // recorded for a chosen destination
  std::optional<KnowledgeRequest> knowledge{};
};

struct SavedFile {
  std::filesystem::path file;  // where it is on disk
  std::string path;            // the same as text (ill-formed UTF-8 repaired)
  std::string name;            // its last component, else the chosen file name
  // {"path", "name"}: what the page receives.
  nlohmann::ordered_json to_json() const;
};

// The saved file, nothing when a knowledge download was cancelled, or the
// sentence the page sees: "下载请求失败：",
// "下载中断：", "创建文件失败：", "写入文件失败：" + the underlying reason;
// the status, response and size texts of the knowledge checks; the naming
// and placing texts of `resolve_destination` and `move_into_place`.
Result<std::optional<SavedFile>> fetch_document(const FetchRequest& request);

}  // namespace corvane::delivery::download
