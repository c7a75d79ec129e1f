/*
 * Takes a page's download call from the UI thread to a worker, asks there for a place to save and
 * fetches the document into it. The shape of the key picks the path. An ordinary key goes straight
 * to the dialog and the transfer, while a knowledge key first registers a cancel signal in the
 * shared KnowledgeDownloads map and runs the transfer as a second task. The cancel command reaches
 * a running download only through that map, and the waiting command removes the entry once the
 * wait is over.
 */
#include "corvane/delivery/download_commands.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "corvane/ascii.hpp"
#include "corvane/delivery/file_names.hpp"
#include "corvane/delivery/knowledge_url.hpp"
#include "corvane/delivery/local_copy_index.hpp"
#include "corvane/host/host.hpp"
#include "corvane/json_member.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::delivery::download {
namespace {

using Outcome = Result<std::optional<SavedFile>>;

// What the transfer task hands back to the waiting command, if it ends first.
struct TransferEnd {
  std::mutex mutex;
  // Empty until the transfer has ended, so empty after the wait means the cancel signal came
  // first. The inner optional differs: there, nothing means no file was saved.
  std::optional<Outcome> outcome;
  // Used as a one-time wake-up for the waiting command; nothing asks the transfer itself to stop
  // through it.
  std::stop_source ended;
};

// Nothing saved becomes JSON null, so a dismissed dialog and a cancelled download look the same to
// the page.
platform::Answer answer_of(const std::optional<SavedFile>& saved) {
  return saved ? saved->to_json() : nlohmann::ordered_json();
}

// Blocks its worker until the transfer ends or the signal fires. The address is checked before the
// key is registered, so a refused address leaves no entry behind.
Outcome knowledge_download(host::Host& app, const std::string& url, const std::string& name,
                           const std::string& key, std::uint64_t expected_bytes) {
  const auto jobs = app.states.find<KnowledgeDownloads>();
  if (!jobs) return corvane::fail(knowledge_jobs_unusable);
  CancelWriter writer;
  // Taken before the writer moves into the map, because this function and the transfer both need
  // to watch it.
  auto watcher = writer.watcher();
  const auto target = check_knowledge_url(url, app.settings.relay_host);
  if (!target) return corvane::fail(target.error().text);
  KnowledgeRequest knowledge{target->expected_account_uuid, watcher, expected_bytes, target->kind};

  // try_emplace leaves an existing entry alone, so a second call with a running key cannot replace
  // the first one's cancel writer. The outer result tells whether the map could be used, the inner
  // bool whether the key was new.
  const auto inserted = jobs->running.with(
      [&](auto& running) { return running.try_emplace(key, std::move(writer)).second; });
  if (!inserted) return corvane::fail(knowledge_jobs_unusable);
  if (!*inserted) return corvane::fail(knowledge_key_running);

  // The transfer races the signal: whichever ends first decides. A lost
  // transfer sees the signal itself and deletes its part file.
  auto end = std::make_shared<TransferEnd>();
  // The task may outlive this call after a cancel, so it owns copies of its arguments and shares
  // `end`; only `app` is held by reference.
  app.spawn_blocking([&app, url, name, key, knowledge = std::move(knowledge), end] {
    auto outcome = save_downloaded(app, url, name, key, std::nullopt, knowledge);
    {
      std::lock_guard lock(end->mutex);
      end->outcome = std::move(outcome);
    }
    // Requested after the outcome is stored; the other way round, the waiter could wake, find
    // nothing and report a finished transfer as cancelled.
    end->ended.request_stop();
  });
  watcher.wait_for_change(end->ended.get_token());
  std::optional<Outcome> outcome;
  {
    std::lock_guard lock(end->mutex);
    outcome = std::move(end->outcome);
  }
  (void)jobs->running.with([&](auto& running) { running.erase(key); });
  if (!outcome) return std::optional<SavedFile>();
  const bool fell_short = !*outcome || !**outcome;
  // Cancelling can make the transfer fail or come back empty just before the wait ends; that
  // counts as a cancel, not an error. A file that was fully saved is still reported, even if the
  // signal fired late.
  if (fell_short && watcher.cancelled()) return std::optional<SavedFile>();
  return std::move(*outcome);
}

}  // namespace

platform::FileDialog save_dialog(const std::string& url, const std::string& name) {
  platform::FileDialog dialog;
  dialog.suggested_name = content_disposition::filename(std::nullopt, url, name);
  const auto dot = dialog.suggested_name.rfind('.');
  // A filter needs text on both sides of the last dot: "report.pdf" gives "PDF 文件" for "pdf",
  // while ".profile" and "notes." get none.
  if (dot != std::string::npos && dot != 0 && dot + 1 < dialog.suggested_name.size()) {
    const std::string extension = dialog.suggested_name.substr(dot + 1);
    dialog.filters.push_back({ascii::upper(extension) + " 文件", {extension}});
  }
  return dialog;
}

// Blocks on the dialog and then on the network, so it belongs on a worker. Nothing is fetched
// before the user has chosen a place.
Outcome save_downloaded(host::Host& app, const std::string& url, const std::string& name,
                        const std::string& key, const std::optional<std::string>& download_id,
                        const std::optional<KnowledgeRequest>& knowledge) {
  auto dialog = save_dialog(url, name);
  // Without a known Downloads folder the dialog is still shown, just with no folder set.
  if (auto downloads = app.desktop->folders.downloads_dir()) dialog.folder = std::move(*downloads);
  auto chosen = app.desktop->dialogs.save_file(dialog);
  // A download cancelled while its dialog was open ignores the answer.
  if (knowledge && knowledge->cancel.cancelled()) return std::optional<SavedFile>();
  if (!chosen) {
    if (chosen.error().kind == platform::FileDialogFailure::Kind::not_shown)
      return corvane::fail(save_dialog_closed);
    return corvane::fail(save_place_invalid + chosen.error().text);
  }
  if (!*chosen) return std::optional<SavedFile>();
  auto saved = fetch_document({app, url, name, key, std::move(**chosen), download_id, knowledge});
  // Knowledge files stay out of the local-copy index; only ordinary downloads can be reused for
  // sharing or opening.
  if (saved && *saved && !knowledge)
    if (const auto index = app.states.find<LocalCopyIndex>())
      share::remember_local_copy(*index, url, (*saved)->file);
  return saved;
}

Outcome download_file(host::Host& app, bool from_main_page, const std::string& url,
                      const std::string& name, const std::string& key,
                      const std::optional<std::string>& download_id,
                      std::optional<std::uint64_t> expected_bytes) {
  // An empty or missing key is not a knowledge key, so it takes the ordinary path. `download_id`
  // is passed on only there.
  if (!is_knowledge_key(key))
    return save_downloaded(app, url, name, key, download_id, std::nullopt);
  if (!from_main_page) return corvane::fail(knowledge_caller_refused);
  return knowledge_download(app, url, name, key, expected_bytes.value_or(0));
}

void cancel_knowledge_download(KnowledgeDownloads& jobs, const std::string& window_label,
                               const std::string& key) {
  if (window_label != "main") return;
  (void)jobs.running.with([&](auto& running) {
    // The entry stays in place, since the waiting command erases it. A key that is not running is
    // ignored.
    if (const auto it = running.find(key); it != running.end()) it->second.cancel();
  });
}

Result<void> add_download_commands(host::Host& app) {
  using platform::ArgKind;
  const auto bridge = app.commands(knowledge_jobs_unusable);
  if (auto added = bridge.add(
          {"download_file",
           {{"url", ArgKind::string},
            {"name", ArgKind::string},
            {"key", ArgKind::string, false},
            {"downloadId", ArgKind::string, false},
            {"expectedBytes", ArgKind::unsigned_number, false}},
           [&app](const platform::Invocation& call, platform::Reply reply) {
             // The page's address belongs to the UI thread: read it here.
             const bool from_main_page = platform::is_main_front_end(*call.window);
             const auto& args = call.args;
             const auto bytes = args.find("expectedBytes");
             std::optional<std::uint64_t> expected_bytes;
             // Absent and null both leave the size unknown, which reaches the knowledge request as
             // 0.
             if (bytes != args.end() && !bytes->is_null())
               expected_bytes = bytes->get<std::uint64_t>();
             // The arguments are copied into the task because `call` is only borrowed for the
             // handler's run.
             app.spawn_blocking([&app, from_main_page, url = args.at("url").get<std::string>(),
                                 name = args.at("name").get<std::string>(),
                                 key = string_member(args, "key").value_or(""),
                                 download_id = string_member(args, "downloadId"), expected_bytes,
                                 reply = std::move(reply)] {
               auto outcome =
                   download_file(app, from_main_page, url, name, key, download_id, expected_bytes);
               if (!outcome) return reply.reject(std::move(outcome.error().text));
               reply.resolve(answer_of(*outcome));
             });
           }});
      !added)
    return added;
  // Answers null whether or not a download was found, so the page cannot tell from it that
  // anything was stopped.
  return bridge.add({"cancel_knowledge_download",
                     {{"key", ArgKind::string}},
                     [&app](const platform::Invocation& call, platform::Reply reply) {
                       if (const auto jobs = app.states.find<KnowledgeDownloads>())
                         cancel_knowledge_download(*jobs, call.window->label(),
                                                   call.args.at("key").get<std::string>());
                       reply.resolve(nlohmann::ordered_json());
                     }});
}

}  // namespace corvane::delivery::download
