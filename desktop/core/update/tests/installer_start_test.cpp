/*
 * Drives the install commands through the bridge, from a prepared installer to the recorded
 * program start and exit. An install needs an installer with its record in the updates folder, a
 * candidate that matches it, a recent idle snapshot from the page and the expected version;
 * `ready()` sets up the first three and `apply()` sends the last. Many tests spoil one of these
 * and compare the exact refusal text. A successful start sets `installing`, which blocks the next
 * install, so tests that install twice clear it by hand. The clock stands still unless a test
 * calls `advance`.
 */
#include "corvane/update/installer_start.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corvane/ascii.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/update/prepared_record.hpp"
#include "corvane/update/process_start.hpp"
#include "corvane/update/signature.hpp"
#include "installer_fixture.hpp"

namespace corvane::update {
namespace {

namespace fs = std::filesystem;
using test_keys::bytes_of;
using test_keys::InstallerFixture;
using namespace std::chrono_literals;

// The version in this name has to agree with the default version in `apply()`, because the
// expected version is checked against the installer's file name.
const std::string release_name = "Pelicorn-Setup-1.4.0.exe";
const std::string release_bytes = "MZ release 1.4.0 " + std::string(700, 'r');
const std::string waiting = "更新已准备好，等待录音、上传和任务结束后安装";
const std::string changed = "配套更新已变化，请重新检查";

// A snapshot that meets every idle condition, so a test changes one key to block the install for
// one reason. The extra `unknown` key shows that fields the command does not know are tolerated.
nlohmann::json idle_snapshot(std::uint64_t sequence, const std::string& session = "s-1") {
  return {{"schemaVersion", 1},
          {"sessionId", session},
          {"sequence", sequence},
          {"busy", false},
          {"reasons", nlohmann::json::array()},
          {"recoverySaved", true},
          {"foreground", true},
          {"handoffFrozen", true},
          {"unknown", "skipped"}};
}

struct InstallerStart : InstallerFixture {
  std::string activity(const nlohmann::json& snapshot) {
    return call("set_update_activity", {{"snapshot", snapshot}});
  }
  std::string publish_candidate(nlohmann::json candidate) {
    return call("set_update_candidate", {{"candidate", std::move(candidate)}});
  }
  // Digest and signature are both computed from `contents`, so the candidate matches a file
  // prepared from the same bytes and fails against one prepared from others.
  nlohmann::json candidate(const std::string& contents = release_bytes) const {
    return {{"name", release_name},
            {"sha256", sha256_hex(bytes_of(contents))},
            {"signature", signer.signature(contents)}};
  }
  std::string apply(const fs::path& path, const std::string& version = "1.4.0",
                    const std::string& label = "main") {
    return call("apply_update",
                {{"path", path.string()}, {"automatic", false}, {"expectedVersion", version}},
                label);
  }
  // A prepared release, its candidate published and the page idle.
  fs::path ready(const std::string& contents = release_bytes) {
    // The sequence is raised on each call because a repeated number within session "s-1" is
    // refused; that lets a test call `ready()` a second time.
    const auto path = prepare(release_name, contents);
    EXPECT_EQ(publish_candidate(candidate(contents)), "null");
    EXPECT_EQ(activity(idle_snapshot(++sequence)), accepted);
    return path;
  }
  std::uint64_t sequence = 0;
  const std::string accepted = R"({"accepted":true,"installing":false})";
  const std::string refused = R"({"accepted":false,"installing":false})";
};

TEST_F(InstallerStart, AnIdleFrozenPageAndTheCandidateStartTheVerifiedInstaller) {
  const auto path = ready();
  EXPECT_EQ(apply(path), "null");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, fs::canonical(path));
  EXPECT_EQ(started[0].contents, release_bytes);
  // The process id is that of the test itself, the program that the installer is told to wait for.
  EXPECT_EQ(started[0].args, (std::vector<std::string>{"/S", "/UPDATE", "/R",
                                                       "/WAITPID=" + std::to_string(getpid())}));
  EXPECT_EQ(exits, 1);
  // Snapshots are still accepted after the start, but the answer now reports the running install,
  // and a second `apply_update` is turned away before it can start another process.
  EXPECT_EQ(activity(idle_snapshot(++sequence)), R"({"accepted":true,"installing":true})");
  EXPECT_EQ(apply(path), "更新安装已在进行");
  EXPECT_EQ(started.size(), 1u);
}

// The installer file is changed between its check and its start; a real
// start runs the bytes that were checked. The installer here is a script
// that tells which one ran.
TEST_F(InstallerStart, WhatStartsIsTheVerifiedInstallerEvenWhenTheFileChangesAfterItsCheck) {
  const auto ran = root.path() / "ran";
  // The script writes to a temporary name and then renames it. The polling loop below looks only
  // for the final name, so it cannot read a file that exists but is still empty.
  const auto installer = [&](const std::string& which) {
    return "#!/bin/sh\necho " + which + " > '" + ran.string() + ".tmp'\nmv '" + ran.string() +
           ".tmp' '" + ran.string() + "'\n";
  };
  const auto path = ready(installer("verified"));
  platform::linux_desktop::PosixProcesses posix;
  // Replaces the fixture's recorder with a real start. By the time it runs the check is over and
  // `contents` holds the checked bytes; overwriting `program` here puts the change exactly between
  // check and start. Had the start used the path, the script would have written "swapped".
  updates->start_process = [&](platform::Processes&, const fs::path& program,
                               std::string_view contents, const std::vector<std::string>& args) {
    write(program, installer("swapped"));
    fs::permissions(program, fs::perms::owner_all);
    return start_sealed_program(posix, program, contents, args);
  };
  EXPECT_EQ(apply(path), "null");
  // The start does not wait; the script tells when it has run.
  for (int i = 0; i < 2000 && !fs::exists(ran); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(read(ran), "verified\n");
  EXPECT_EQ(exits, 1);
  // It was reaped when it ended, and its exit kept.
  tasks.settle();
  // The kept exit is nested, so each layer is tested before it is dereferenced; only the innermost
  // value is the exit code. Settling the tasks first is what makes it present.
  const auto exit = updates->installer_exit.with([](auto& kept) { return kept; });
  ASSERT_TRUE(exit && *exit && **exit);
  EXPECT_EQ(***exit, 0);
}

TEST_F(InstallerStart, SnapshotsAreAcceptedOnlyWhenValidAndGrowingWithinASession) {
  // A refused snapshot does more than leave the old one alone: after 7 is sent twice, the stored
  // idle state is gone and an install finds nothing to rely on. The page has to send a higher
  // number, or begin a new session, to recover.
  EXPECT_EQ(activity(idle_snapshot(7)), accepted);
  EXPECT_EQ(activity(idle_snapshot(7)), refused) << "a repeated sequence";
  EXPECT_EQ(apply(updates_dir / release_name), "更新等待应用确认空闲状态")
      << "and it cleared the stored one";
  EXPECT_EQ(activity(idle_snapshot(1000)), accepted);
  EXPECT_EQ(activity(idle_snapshot(0, "s-2")), accepted) << "a new session starts anywhere";

  // Session "s-1" differs from the last accepted "s-2", so the sequence 5000 cannot be what gets
  // these snapshots refused; only the changed field can. The accepted cases of 128 bytes and 32
  // reasons mark the limits from the inside.
  auto with = [](const char* key, nlohmann::json value) {
    auto snapshot = idle_snapshot(5000);
    snapshot[key] = std::move(value);
    return snapshot;
  };
  const std::vector<std::pair<std::string, nlohmann::json>> invalid = {
      {"33 reasons", with("reasons", std::vector<std::string>(33, "upload"))},
      {"empty session", with("sessionId", "")},
      {"129-byte session", with("sessionId", std::string(129, 's'))},
      {"schema 2", with("schemaVersion", 2)},
  };
  for (const auto& [name, snapshot] : invalid) EXPECT_EQ(activity(snapshot), refused) << name;
  EXPECT_EQ(activity(with("sessionId", std::string(128, 's'))), accepted);
  EXPECT_EQ(activity(with("reasons", std::vector<std::string>(32, "x"))), accepted);

  const std::string prefix = "invalid args `snapshot` for command `set_update_activity`: ";
  auto without = [](const char* key) {
    auto snapshot = idle_snapshot(1);
    snapshot.erase(key);
    return snapshot;
  };
  // A value of the wrong type or range rejects the whole command with a text, unlike the
  // well-formed but invalid snapshots above, which get an answer with `accepted` false. For
  // example, 4294967296 is one more than a u32 can hold, while schema 2 fits and is merely
  // refused.
  const std::vector<std::pair<nlohmann::json, std::string>> malformed = {
      {without("sessionId"), "missing field `sessionId`"},
      {without("recoverySaved"), "missing field `recoverySaved`"},
      {with("sequence", -1), "invalid type: integer `-1`, expected u64"},
      {with("schemaVersion", 4294967296), "invalid value: integer `4294967296`, expected u32"},
      {with("busy", "no"), "invalid type: string \"no\", expected a boolean"},
      {with("reasons", {1}), "invalid type: integer `1`, expected a string"},
      {with("foreground", 1), "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& [snapshot, reason] : malformed) EXPECT_EQ(activity(snapshot), prefix + reason);
  EXPECT_EQ(
      call("set_update_activity", {{"snapshot", "idle"}}),
      "invalid args `snapshot` for command `set_update_activity`: invalid type: string \"idle\", "
      "expected a map");
  // Argument errors come before the caller check.
  EXPECT_EQ(call("set_update_activity", {{"snapshot", without("busy")}}, "browser"),
            prefix + "missing field `busy`");
  EXPECT_EQ(call("set_update_activity", {{"snapshot", idle_snapshot(1, "s-9")}}, "browser"),
            "不允许此页面管理更新");
}

TEST_F(InstallerStart, TheIdleRuleWaitsForAFreshIdleSavedForegroundFrozenPage) {
  const auto path = ready();
  // The age is measured on the test clock from the moment the snapshot arrived. Six seconds is too
  // old; after a new snapshot, exactly five seconds still passes, so the limit is inclusive.
  advance(6s);
  EXPECT_EQ(apply(path), waiting) << "6 s old";
  EXPECT_EQ(activity(idle_snapshot(++sequence)), accepted);
  advance(5s);
  EXPECT_EQ(apply(path), "null") << "5 s old";
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(InstallerStart, EachIdleConditionBlocksTheInstallWithItsMessage) {
  const auto path = ready();
  struct Case {
    std::string name;
    const char* key;
    nlohmann::json value;  // null: the key is left out
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"busy", "busy", true, waiting},
      {"reasons", "reasons", {"recording"}, waiting},
      {"not saved", "recoverySaved", false, waiting},
      {"background", "foreground", false, waiting},
      {"foreground left out", "foreground", nullptr, waiting},
      {"not frozen", "handoffFrozen", false, "页面未确认安全更新交接"},
      {"frozen left out", "handoffFrozen", nullptr, "页面未确认安全更新交接"},
  };
  for (const auto& c : cases) {
    // Being accepted and being idle are separate judgements: a busy page's snapshot is valid and
    // stored, and the refusal comes only when the install is asked for. A missing `foreground` or
    // `handoffFrozen` counts as false and not as an argument error.
    auto snapshot = idle_snapshot(++sequence);
    if (c.value.is_null())
      snapshot.erase(c.key);
    else
      snapshot[c.key] = c.value;
    EXPECT_EQ(activity(snapshot), accepted) << c.name;
    EXPECT_EQ(apply(path), c.expected) << c.name;
  }
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(exits, 0);
}

TEST_F(InstallerStart, TheInstallerMustBeThePublishedCandidateOfTheExpectedVersion) {
  const auto path = ready();
  // "1.4.1" is well formed but belongs to another file name, while strings such as "1.4.x" or
  // "1..0" are no version of the expected shape. They share one message, so the page cannot tell
  // the two apart.
  for (const std::string& version :
       std::vector<std::string>{"1.4.0.0", "1.4.x", "1..0", "1.4.", "", "1.4.0 ", "1.4.1",
                                std::string(62, '1') + ".4.0"})
    EXPECT_EQ(apply(path, version), changed) << version;
  EXPECT_EQ(apply(path, "01.4.00"), changed) << "leading zeros are fine, but name another file";

  // Each variant starts from a fresh valid candidate and spoils one field, so a refusal has a
  // single cause. The candidate's name must equal the file's name exactly, although the name
  // expected from the version ignores letter case.
  auto other = candidate();
  other["name"] = "pelicorn-setup-1.4.0.exe";
  EXPECT_EQ(publish_candidate(other), "null");
  EXPECT_EQ(apply(path), changed) << "the candidate's name differs in case";
  other = candidate();
  other["sha256"] = std::string(64, '0');
  EXPECT_EQ(publish_candidate(other), "null");
  EXPECT_EQ(apply(path), changed);
  other = candidate();
  // White space around a signature is ignored, as the last case here shows, so a lone space
  // amounts to no signature.
  other["signature"] = " ";
  EXPECT_EQ(publish_candidate(other), "null");
  EXPECT_EQ(apply(path), changed);
  // An explicit null and a left-out argument are both accepted, and with either the install stays
  // refused.
  EXPECT_EQ(call("set_update_candidate", {{"candidate", nullptr}}), "null");
  EXPECT_EQ(apply(path), changed) << "withdrawn";
  EXPECT_EQ(call("set_update_candidate"), "null");
  EXPECT_EQ(apply(path), changed);
  EXPECT_TRUE(started.empty());

  // The snapshot sent by `ready()` is still good here: the refused installs did not use it up and
  // the clock has not moved.
  other = candidate();
  other["sha256"] = ascii::upper(other["sha256"].get<std::string>());
  other["signature"] = "\n" + other["signature"].get<std::string>() + " ";
  EXPECT_EQ(publish_candidate(other), "null");
  EXPECT_EQ(apply(path), "null") << "digest case and signature white space do not matter";
}

TEST_F(InstallerStart, TheExpectedNameIgnoresLetterCaseAndTheOtherProductName) {
  for (const std::string name : {"PELICORN-setup-1.4.0.exe", "Corvane-Setup-1.4.0.exe"}) {
    const auto path = prepare(name, release_bytes);
    // File and candidate carry the same name, so only the comparison with the name expected from
    // the version is being tried.
    auto published = candidate();
    published["name"] = name;
    EXPECT_EQ(publish_candidate(published), "null");
    EXPECT_EQ(activity(idle_snapshot(++sequence, name)), accepted);
    EXPECT_EQ(apply(path), "null") << name;
    // Without this reset the second round would be answered with the message that an install is
    // already running.
    updates->activity.with([](Activity& activity) { activity.installing = false; });
  }
  EXPECT_EQ(started.size(), 2u);
}

TEST_F(InstallerStart, AnInstallerThatNoLongerVerifiesIsNotStarted) {
  const auto path = ready();
  // The installer itself stays on disk; losing its record alone is enough to make it count as
  // unverified. The next path has no file at all and gets the other message.
  fs::remove(prepared_record_path(path));
  EXPECT_EQ(apply(path), "安装包尚未完成验证");
  EXPECT_EQ(apply(root.path() / release_name), "安装包不存在，请重新下载");
  EXPECT_TRUE(started.empty());

  // The failure is injected at the process start, after the checks have passed. It has to leave
  // `installing` false and the program running, or the user could not try again; the later
  // snapshot and the exit count confirm both.
  start_failure = "Permission denied";
  const auto again = ready();
  EXPECT_EQ(apply(again), "启动安装程序失败：Permission denied");
  EXPECT_EQ(activity(idle_snapshot(++sequence)), accepted) << "installing stays false";
  EXPECT_EQ(exits, 0);
}

TEST_F(InstallerStart, AnAutomaticInstallIsRefusedBeforeAnyCheck) {
  // The path, the version and the window are all wrong as well, so the answer shows that the
  // automatic flag is judged before them. With the flag off, the window is the next thing refused,
  // ahead of the missing path.
  EXPECT_EQ(call("apply_update",
                 {{"path", "/nowhere"}, {"automatic", true}, {"expectedVersion", "x"}}, "browser"),
            "请在配套更新中确认安装");
  EXPECT_EQ(apply("/nowhere", "1.4.0", "browser"), "不允许此页面管理更新");
  EXPECT_EQ(
      call("apply_update", {{"path", "/nowhere"}, {"automatic", false}}),
      "invalid args `expectedVersion` for command `apply_update`: command apply_update missing "
      "required key expectedVersion");
  EXPECT_EQ(
      call("apply_update", {{"path", "/nowhere"}, {"automatic", "yes"}, {"expectedVersion", "x"}}),
      "invalid args `automatic` for command `apply_update`: invalid type: string \"yes\", expected "
      "a "
      "boolean");
  EXPECT_EQ(
      call("apply_update", {{"path", nullptr}, {"expectedVersion", "x"}}),
      "invalid args `path` for command `apply_update`: invalid type: null, expected a string");
}

TEST_F(InstallerStart, AnAbsentOrNullAutomaticIsAConfirmedInstall) {
  const auto path = ready();
  // One snapshot serves both rounds, since a successful start does not consume it; only
  // `installing` has to be cleared in between.
  for (const auto* absent : {R"({})", R"({"automatic":null})"}) {
    auto args = nlohmann::json::parse(absent);
    args["path"] = path.string();
    args["expectedVersion"] = "1.4.0";
    EXPECT_EQ(call("apply_update", args), "null") << absent;
    updates->activity.with([](Activity& activity) { activity.installing = false; });
  }
  EXPECT_EQ(started.size(), 2u);
}

TEST_F(InstallerStart, AStartThatNeverRanIsReportedAsUnconfirmed) {
  const auto path = ready();
  // Set only after `ready()` has finished its download. The task is destroyed without being run,
  // and the page must still get an answer instead of waiting for one that cannot come.
  app->spawn_blocking = [](std::function<void()>) {};  // the runtime dropped the task
  EXPECT_EQ(apply(path), "无法核实安装状态，请重新检查");
  EXPECT_TRUE(started.empty());
}

TEST_F(InstallerStart, ABrokenLockLeavesTheStateUnavailable) {
  const auto path = ready();
  // Candidate and activity sit behind separate locks, and an install needs both. Breaking the
  // first leaves snapshots working; once the second is broken too, they fail as well.
  updates->candidate.poison();
  EXPECT_EQ(apply(path), "更新状态不可用");
  EXPECT_EQ(publish_candidate(candidate()), "更新状态不可用");
  EXPECT_EQ(activity(idle_snapshot(++sequence)), accepted) << "the activity lock still works";
  updates->activity.poison();
  EXPECT_EQ(activity(idle_snapshot(++sequence)), "更新状态不可用");
  EXPECT_EQ(apply(path), "更新状态不可用");
  EXPECT_EQ(call("set_automatic_updates", {{"enabled", true}}), "更新状态不可用");
  // The caller check comes before the lock, so another window gets the usual refusal and does not
  // learn of the broken state.
  EXPECT_EQ(call("set_update_activity", {{"snapshot", idle_snapshot(1)}}, "browser"),
            "不允许此页面管理更新");
  EXPECT_TRUE(started.empty());
}

TEST_F(InstallerStart, PublishingACandidateDeletesTheOldOnCloseRecord) {
  fs::create_directories(updates_dir);
  write(updates_dir / "ready-on-close.json", "{}");
  EXPECT_EQ(publish_candidate(candidate()), "null");
  EXPECT_FALSE(fs::exists(updates_dir / "ready-on-close.json"));
  EXPECT_EQ(publish_candidate(candidate()), "null") << "a missing file is fine";
  // A directory with something in it cannot be removed like a file, which forces the delete to
  // fail; the page is then told so instead of getting the usual null.
  fs::create_directories(updates_dir / "ready-on-close.json" / "inside");
  EXPECT_EQ(publish_candidate(candidate()), "无法撤销旧更新记录");
  EXPECT_EQ(
      call("set_update_candidate", {{"candidate", {{"name", "x"}, {"sha256", "y"}}}}),
      "invalid args `candidate` for command `set_update_candidate`: missing field `signature`");
  EXPECT_EQ(call("set_update_candidate", {{"candidate", candidate()}}, "browser"),
            "不允许此页面管理更新");
}

TEST_F(InstallerStart, TheAutomaticPreferenceIsWrittenAsALiteral) {
  EXPECT_EQ(call("set_automatic_updates", {{"enabled", true}}), "null");
  EXPECT_EQ(read(updates_dir / "automatic-install.json"), "true");
  EXPECT_EQ(call("set_automatic_updates", {{"enabled", false}}), "null");
  EXPECT_EQ(read(updates_dir / "automatic-install.json"), "false");
  // The folder listing shows that no temporary file is left beside the preference after two
  // writes.
  EXPECT_EQ(update_files(), std::vector<std::string>{"automatic-install.json"});
  EXPECT_EQ(call("set_automatic_updates", {{"enabled", true}}, "browser"), "不允许此页面管理更新");
  EXPECT_EQ(read(updates_dir / "automatic-install.json"), "false");
  fakes.folders.failures.set("data_dir", "no home");
  EXPECT_EQ(call("set_automatic_updates", {{"enabled", true}}), "更新存储不可用");
}

TEST_F(InstallerStart, TheCapabilitiesAreTheSameForEveryWindow) {
  // Neither the calling window nor surplus arguments change the answer; this command has no caller
  // check.
  const std::string offered =
      R"({"activityGate":1,"deferredInstall":true,"automaticPreference":true,"h5Bundle":0})";
  EXPECT_EQ(call("update_capabilities"), offered);
  EXPECT_EQ(call("update_capabilities", {{"ignored", 1}}, "browser"), offered);
}

}  // namespace
}  // namespace corvane::update
