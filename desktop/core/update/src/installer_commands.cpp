#include "corvane/update/installer_commands.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "corvane/ascii.hpp"
#include "corvane/json_member.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/update/busy.hpp"
#include "corvane/update/installer_download.hpp"
#include "corvane/update/installer_files.hpp"
#include "corvane/update/installer_start.hpp"
#include "corvane/update/installer_state.hpp"
#include "corvane/update/page_check.hpp"
#include "corvane/update/prepared_record.hpp"
#include "corvane/update/record_file.hpp"
#include "corvane/utf8.hpp"

namespace corvane::update {
namespace {

using platform::ArgKind;
using Updates = std::shared_ptr<InstallerUpdates>;

inline constexpr const char* on_close_record_kept = "无法撤销旧更新记录";

// The page's address belongs to the UI thread: every caller check runs in the handler.
Result<void> installer_caller_allowed(const platform::Invocation& call) {
  if (!call.window) return corvane::fail(page_unknown);
  return page_scheme_allowed(*call.window);
}

std::string member_error(const platform::Invocation& call, const char* argument,
                         const std::string& reason) {
  return "invalid args `" + std::string(argument) + "` for command `" + call.command +
         "`: " + reason;
}

const nlohmann::ordered_json no_value;

// The page's answer when the installer start never gave one: the page must
// not wait for ever on a task that was dropped.
struct UnconfirmedInstall {
  platform::Reply reply;
  ~UnconfirmedInstall() { reply.reject(install_unconfirmed); }
};

std::optional<std::string> pending_installer(host::Host& app, const InstallerUpdates& updates,
                                             const nlohmann::json& args) {
  const auto claim = claim_busy();
  if (!claim || !app.desktop) return std::nullopt;
  const auto dir = updates_dir(app.desktop->folders);
  if (!dir) return std::nullopt;
  const auto installer = *dir / installer_file_name(args.at("name").get<std::string>());
  const auto prepared = read_prepared_record(app.desktop->folders, installer, updates.public_key);
  if (!prepared) return std::nullopt;
  const auto& record = prepared->record;
  const auto sha256 = string_member(args, "sha256");
  if (!sha256 || sha256->size() != record.sha256.size() ||
      ascii::lower(*sha256) != ascii::lower(record.sha256))
    return std::nullopt;
  const auto signature = string_member(args, "signature");
  if (!signature || utf8::trim_space(*signature) != utf8::trim_space(record.signature))
    return std::nullopt;
  if (const auto size = args.find("size"); size != args.end() && !size->is_null()) {
    std::error_code error;
    const auto on_disk = std::filesystem::file_size(installer, error);
    if (error || on_disk != size->get<std::uint64_t>()) return std::nullopt;
  }
  return utf8::repair(installer.string());
}

Result<void> replace_candidate(host::Host& app, InstallerUpdates& updates,
                               std::optional<PublishedCandidate> candidate) {
  const auto replaced = updates.activity.with([&](Activity&) -> Result<void> {
    const bool stored = updates.candidate.with(
        [&](std::optional<PublishedCandidate>& stored) { stored = std::move(candidate); });
    if (!stored) return corvane::fail(update_state_unavailable);
    if (!app.desktop) return corvane::fail(updates_storage_unavailable);
    const auto dir = updates_dir(app.desktop->folders);
    if (!dir) return std::unexpected(dir.error());
    std::error_code error;
    std::filesystem::remove(*dir / "ready-on-close.json", error);
    if (error) return corvane::fail(on_close_record_kept);
    return {};
  });
  if (!replaced) return corvane::fail(update_state_unavailable);
  return *replaced;
}

Result<void> store_automatic_preference(host::Host& app, InstallerUpdates& updates, bool enabled) {
  const auto written = updates.activity.with([&](Activity&) -> Result<void> {
    if (!app.desktop) return corvane::fail(updates_storage_unavailable);
    const auto dir = updates_dir(app.desktop->folders);
    if (!dir) return std::unexpected(dir.error());
    return write_record(*dir / "automatic-install.json", nlohmann::ordered_json(enabled));
  });
  if (!written) return corvane::fail(update_state_unavailable);
  return *written;
}

platform::Command listing_command(host::Host& app) {
  return {
      "update_listing",
      {{"url", ArgKind::string, false}},
      [&app](const platform::Invocation& call, platform::Reply reply) {
        app.spawn_blocking([&app, url = string_member(call.args, "url"), reply = std::move(reply)] {
          auto listing = update_listing(app, url);
          if (!listing) return reply.reject(std::move(listing.error().text));
          reply.resolve(nlohmann::ordered_json(std::move(*listing)));
        });
      }};
}

platform::Command download_command(host::Host& app, Updates updates) {
  return {
      "download_update",
      {{"url", ArgKind::string},
       {"name", ArgKind::string},
       {"sha256", ArgKind::string, false},
       {"signature", ArgKind::string, false}},
      [&app, updates](const platform::Invocation& call, platform::Reply reply) {
        if (auto allowed = installer_caller_allowed(call); !allowed)
          return reply.reject(std::move(allowed.error().text));
        InstallerRequest request{
            call.args.at("url").get<std::string>(), call.args.at("name").get<std::string>(),
            string_member(call.args, "sha256"), string_member(call.args, "signature")};
        app.spawn_blocking([&app, updates, request = std::move(request), reply = std::move(reply)] {
          auto path = download_update(app, *updates, request);
          if (!path) return reply.reject(std::move(path.error().text));
          reply.resolve(nlohmann::ordered_json(std::move(*path)));
        });
      }};
}

platform::Command pending_command(host::Host& app, Updates updates) {
  return {"pending_update",
          {{"name", ArgKind::string},
           {"sha256", ArgKind::string, false},
           {"signature", ArgKind::string, false},
           {"size", ArgKind::unsigned_number, false}},
          [&app, updates](const platform::Invocation& call, platform::Reply reply) {
            // Another page learns nothing, not even why: it gets the null
            // that sends it to download again.
            if (!installer_caller_allowed(call)) return reply.resolve(no_value);
            const auto path = pending_installer(app, *updates, call.args);
            reply.resolve(path ? nlohmann::ordered_json(*path) : no_value);
          }};
}

platform::Command apply_command(host::Host& app, Updates updates) {
  return {
      "apply_update",
      {{"path", ArgKind::string},
       {"automatic", ArgKind::boolean, false},
       {"expectedVersion", ArgKind::string}},
      [&app, updates](const platform::Invocation& call, platform::Reply reply) {
        // An absent or null `automatic` is a page-confirmed install.
        const auto automatic = call.args.find("automatic");
        if (automatic != call.args.end() && automatic->is_boolean() && automatic->get<bool>())
          return reply.reject(automatic_install_refused);
        if (auto allowed = installer_caller_allowed(call); !allowed)
          return reply.reject(std::move(allowed.error().text));
        auto pending = std::make_shared<UnconfirmedInstall>(std::move(reply));
        app.spawn_blocking([&app, updates, pending, path = call.args.at("path").get<std::string>(),
                            version = call.args.at("expectedVersion").get<std::string>()] {
          auto started = start_installer(app, *updates, path, version);
          if (!started) return pending->reply.reject(std::move(started.error().text));
          pending->reply.resolve(no_value);
        });
      }};
}

platform::Command activity_command(Updates updates) {
  return {"set_update_activity",
          {{"snapshot", ArgKind::object}},
          [updates](const platform::Invocation& call, platform::Reply reply) {
            auto snapshot = snapshot_from_json(call.args.at("snapshot"));
            if (!snapshot)
              return reply.reject(member_error(call, "snapshot", snapshot.error().text));
            if (auto allowed = installer_caller_allowed(call); !allowed)
              return reply.reject(std::move(allowed.error().text));
            const auto answer = updates->activity.with([&](Activity& activity) {
              const bool accepted =
                  accept_snapshot(activity, std::move(*snapshot), updates->clock());
              return nlohmann::ordered_json{{"accepted", accepted},
                                            {"installing", activity.installing}};
            });
            if (!answer) return reply.reject(update_state_unavailable);
            reply.resolve(*answer);
          }};
}

platform::Command candidate_command(host::Host& app, Updates updates) {
  return {"set_update_candidate",
          {{"candidate", ArgKind::object, false}},
          [&app, updates](const platform::Invocation& call, platform::Reply reply) {
            std::optional<PublishedCandidate> candidate;
            if (const auto it = call.args.find("candidate");
                it != call.args.end() && !it->is_null()) {
              auto read = candidate_from_json(*it);
              if (!read) return reply.reject(member_error(call, "candidate", read.error().text));
              candidate = std::move(*read);
            }
            if (auto allowed = installer_caller_allowed(call); !allowed)
              return reply.reject(std::move(allowed.error().text));
            if (auto replaced = replace_candidate(app, *updates, std::move(candidate)); !replaced)
              return reply.reject(std::move(replaced.error().text));
            reply.resolve(no_value);
          }};
}

platform::Command automatic_command(host::Host& app, Updates updates) {
  return {"set_automatic_updates",
          {{"enabled", ArgKind::boolean}},
          [&app, updates](const platform::Invocation& call, platform::Reply reply) {
            if (auto allowed = installer_caller_allowed(call); !allowed)
              return reply.reject(std::move(allowed.error().text));
            const bool enabled = call.args.at("enabled").get<bool>();
            if (auto stored = store_automatic_preference(app, *updates, enabled); !stored)
              return reply.reject(std::move(stored.error().text));
            reply.resolve(no_value);
          }};
}

platform::Command capabilities_command() {
  return {"update_capabilities", {}, [](const platform::Invocation&, platform::Reply reply) {
            reply.resolve(nlohmann::ordered_json{{"activityGate", 1},
                                                 {"deferredInstall", true},
                                                 {"automaticPreference", true},
                                                 {"h5Bundle", 0}});
          }};
}

}  // namespace

Result<void> add_installer_commands(host::Host& app) {
  auto updates = std::make_shared<InstallerUpdates>();
  if (auto managed = app.states.manage(updates); !managed) return managed;
  for (auto command :
       {listing_command(app), download_command(app, updates), pending_command(app, updates),
        apply_command(app, updates), activity_command(updates), candidate_command(app, updates),
        automatic_command(app, updates), capabilities_command()})
    if (auto added = app.commands(update_state_unavailable).add(std::move(command)); !added)
      return added;
  return {};
}

}  // namespace corvane::update
