#include "corvane/update/bundle_prepare.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corvane/base64.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/update/bundle_activation.hpp"
#include "corvane/update/bundle_assets.hpp"
#include "corvane/update/signature.hpp"
#include "installer_fixture.hpp"

namespace corvane::update::h5_bundle {
namespace {

namespace fs = std::filesystem;
using test_keys::bytes_of;

const std::string manifest_path = "/h5/manifest.json";
const std::string manifest_location = "https://file.harrowin.cn" + manifest_path;
constexpr std::uint64_t start_seconds = 1'800'000'000;

std::string archive_of(const std::map<std::string, std::string>& files) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& [path, content] : files)
    entries.push_back({{"path", path}, {"contentBase64", base64::encode(bytes_of(content))}});
  return nlohmann::ordered_json{{"schemaVersion", 1}, {"files", entries}}.dump();
}

// The bundle machinery behind a loopback manifest, signed with the test's
// own key pair, on a clock the test sets.
struct BundleUpdatesFixture : test_keys::InstallerFixture {
  BundleUpdatesFixture() {
    bundles = app->states.find<BundleUpdates>();
    bundles->manifest_url = manifest_location;
    bundles->public_key = signer.public_key();
    bundles->now = [this] {
      std::lock_guard lock(mutex);
      return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    };
    BOOTED_BUNDLE.with([](std::string& booted) { booted.clear(); });
  }
  ~BundleUpdatesFixture() override {
    BOOTED_BUNDLE.with([](std::string& booted) { booted.clear(); });
  }

  nlohmann::ordered_json manifest_for(const std::string& version,
                                      const std::string& archive) const {
    return {{"schemaVersion", 1},
            {"artifactType", "h5"},
            {"platform", "windows-x86_64"},
            {"version", version},
            {"minShellVersion", "1.5.0"},
            {"maxShellVersion", "1.9.0"},
            {"expiresAt", start_seconds + 3600},
            {"archiveUrl", "https://harrowin.cn/h5/" + version + ".json"},
            {"archiveSha256", sha256_hex(bytes_of(archive))},
            {"archiveSize", archive.size()}};
  }
  std::string envelope_of(const std::string& payload) const {
    return nlohmann::ordered_json{{"algorithm", "minisign"},
                                  {"payload", base64::encode(bytes_of(payload))},
                                  {"signature", signer.signature(payload)}}
        .dump();
  }
  // Serves a signed manifest of `version` and its archive; the archive's identifier.
  std::string publish_bundle(const std::string& version, const std::string& archive) {
    serve(manifest_path, {.body = envelope_of(manifest_for(version, archive).dump())});
    serve("/h5/" + version + ".json", {.body = archive});
    return sha256_hex(bytes_of(archive));
  }

  std::string prepare(const std::string& label = "main") {
    return call("prepare_h5_update", {}, label);
  }
  std::string activate() { return call("activate_h5_update", {{"automatic", false}}); }
  State state() {
    auto read = load_state(desktop.folders);
    EXPECT_TRUE(read.has_value());
    return read.value_or(State{});
  }
  // Every file of the bundle folder with its contents.
  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> files;
    if (fs::exists(bundle_folder))
      for (const auto& entry : fs::directory_iterator(bundle_folder))
        files[entry.path().filename().string()] = read(entry.path());
    return files;
  }
  // A restart: a new provider over the embedded set, set up once.
  std::unique_ptr<BundleAssets> restarted_assets() {
    auto assets = std::make_unique<BundleAssets>(std::make_unique<shell::EmbeddedAssets>(), [this] {
      return load_active_bundle(desktop.folders, *bundles);
    });
    assets->setup();
    return assets;
  }

  std::shared_ptr<BundleUpdates> bundles;
  std::uint64_t seconds = start_seconds;
  fs::path bundle_folder = root.path() / "data" / "h5-bundles";
  const std::string first_archive =
      archive_of({{"index.html", "<p>bundle 1.6.0</p>"}, {"assets/app-1_6.js", "run()"}});
};

TEST_F(BundleUpdatesFixture, WithoutAManifestLocationNothingIsFetchedOrWritten) {
  bundles->manifest_url.clear();
  EXPECT_EQ(prepare(), "尚未配置官方签名资源清单");
  EXPECT_EQ(prepare("browser"), "不允许此页面管理更新");
  EXPECT_EQ(activate(), "资源更新未启用");
  EXPECT_EQ(call("h5_update_status"),
            R"({"enabled":false,"phase":"disabled","version":"","message":""})");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_FALSE(fs::exists(bundle_folder));
  EXPECT_EQ(restarted_assets()->get("/index.html"), shell::EmbeddedAssets().get("/index.html"));
}

TEST_F(BundleUpdatesFixture, AGoodBundleIsPreparedActivatedServedAfterARestartAndKeptAfterItsBoot) {
  EXPECT_EQ(prepare("browser"), "不允许此页面管理更新");
  const auto id = publish_bundle("1.6.0", first_archive);
  EXPECT_EQ(prepare(), R"({"enabled":true,"phase":"prepared","version":"1.6.0","message":""})");
  EXPECT_EQ(requested(), (std::vector<std::string>{manifest_path, "/h5/1.6.0.json"}));
  auto files = stored();
  EXPECT_EQ(files[id + ".bundle.json"], first_archive) << "the archive as downloaded";
  const auto envelope = nlohmann::json::parse(files[id + ".manifest.json"]);
  EXPECT_EQ(files[id + ".manifest.json"], envelope_of(manifest_for("1.6.0", first_archive).dump()));
  EXPECT_EQ(envelope.begin().key(), "algorithm");
  EXPECT_EQ(state().prepared, id);
  EXPECT_EQ(state().active, "") << "preparing serves nothing new";

  EXPECT_EQ(activate(), R"({"enabled":true,"phase":"trial","version":"1.6.0","message":""})");
  const State active = state();
  EXPECT_EQ(std::tuple(active.active, active.trial, active.max_version, active.prepared),
            std::tuple(id, true, std::string("1.6.0"), std::string()));

  // This run still serves the embedded front end; the next one the bundle.
  EXPECT_EQ(call("h5_boot_ready"), "null");
  EXPECT_TRUE(state().trial) << "not the bundle this run loaded";
  const auto assets = restarted_assets();
  const auto page = assets->get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->begin(), page->end()), "<p>bundle 1.6.0</p>");
  EXPECT_EQ(assets->iterate().size(), 2u);
  EXPECT_EQ(assets->csp_hashes("/index.html"), shell::EmbeddedAssets().csp_hashes("/index.html"));
  EXPECT_EQ(call("h5_boot_ready"), "null");
  EXPECT_FALSE(state().trial);
  EXPECT_EQ(state().active, id);
  EXPECT_EQ(call("h5_update_status", {}, "browser"),
            R"({"enabled":true,"phase":"active","version":"1.6.0","message":""})");
  EXPECT_EQ(restarted_assets()->get("/assets/app-1_6.js"),
            std::vector<std::uint8_t>({'r', 'u', 'n', '(', ')'}))
      << "kept after its boot";
}

TEST_F(BundleUpdatesFixture, AFailedPreparationLeavesTheActiveBundleAndTheStorageAsTheyWere) {
  publish_bundle("1.6.0", first_archive);
  ASSERT_EQ(prepare(), R"({"enabled":true,"phase":"prepared","version":"1.6.0","message":""})");
  ASSERT_EQ(activate(), R"({"enabled":true,"phase":"trial","version":"1.6.0","message":""})");
  const auto state_before = state();
  const auto files_before = stored();

  const std::string next = archive_of({{"index.html", "<p>bundle 1.7.0</p>"}});
  const auto next_manifest = manifest_for("1.7.0", next);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"tampered manifest",
       [&] {
         auto envelope = nlohmann::json::parse(envelope_of(next_manifest.dump()));
         auto changed = next_manifest;
         changed["maxShellVersion"] = "9.9.9";
         envelope["payload"] = base64::encode(bytes_of(changed.dump()));
         serve(manifest_path, {.body = envelope.dump()});
         serve("/h5/1.7.0.json", {.body = next});
       },
       signature_refused},
      {"digest differs",
       [&] {
         publish_bundle("1.7.0", next);
         serve("/h5/1.7.0.json", {.body = archive_of({{"index.html", "<p>bundle 1.7.X</p>"}})});
       },
       archive_mismatch},
      {"expired",
       [&] {
         publish_bundle("1.7.0", next);
         seconds = start_seconds + 3600;
       },
       manifest_expired},
      {"over-size manifest",
       [&] { serve(manifest_path, {.body = std::string(manifest_fetch_limit + 1, ' ')}); },
       fetch_too_large},
      {"cut-short archive",
       [&] {
         publish_bundle("1.7.0", next);
         serve("/h5/1.7.0.json", {.headers = {{"Content-Length", std::to_string(next.size())}},
                                  .body = next.substr(0, next.size() - 1),
                                  .close_delimited = true});
       },
       fetch_interrupted},
      {"not newer", [&] { publish_bundle("1.6.0", first_archive); }, version_not_newer},
  };
  for (const auto& c : cases) {
    seconds = start_seconds;
    c.arrange();
    EXPECT_EQ(prepare(), c.text) << c.name;
    EXPECT_EQ(state(), state_before) << c.name;
    EXPECT_EQ(stored(), files_before) << c.name;
  }
  const auto page = restarted_assets()->get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::string(page->begin(), page->end()), "<p>bundle 1.6.0</p>");
}

TEST_F(BundleUpdatesFixture, AStoredBundleThatNoLongerChecksOutIsNeitherActivatedNorServed) {
  const auto id = publish_bundle("1.6.0", first_archive);
  ASSERT_EQ(prepare(), R"({"enabled":true,"phase":"prepared","version":"1.6.0","message":""})");
  write(bundle_folder / (id + ".bundle.json"),
        archive_of({{"index.html", "<p>changed on disk</p>"}}));
  const auto before = state();
  EXPECT_EQ(activate(), stored_bundle_unusable);
  EXPECT_EQ(state(), before);

  // Made active behind the program's back: the embedded front end is served.
  auto forced = before;
  forced.active = id;
  ASSERT_TRUE(save_state(desktop.folders, forced));
  EXPECT_EQ(restarted_assets()->get("/index.html"), shell::EmbeddedAssets().get("/index.html"));
  EXPECT_EQ(*BOOTED_BUNDLE.with([](std::string& booted) { return booted; }), "");
}

TEST(BundleArchive, PathsVersionsAndFilesFollowTheirRules) {
  for (const char* path : {"index.html", ".well-known/a.txt", "assets/app-1_2.js"})
    EXPECT_TRUE(resource_path_allowed(path)) << path;
  for (const std::string path :
       {"/index.html", "a//b", "a/", "./a", "a/..", "file.", "a b", "a\\b", "é.js", ""})
    EXPECT_FALSE(resource_path_allowed(path)) << path;
  EXPECT_TRUE(resource_path_allowed(std::string(240, 'a')));
  EXPECT_FALSE(resource_path_allowed(std::string(241, 'a')));

  EXPECT_EQ(parse_version("1.2.3"), (Version{1, 2, 3}));
  EXPECT_EQ(parse_version("4294967295.0.0"), (Version{4294967295u, 0, 0}));
  for (const char* version :
       {"1.2.03", "1.2", "1.2.3.4", "4294967296.0.0", "+1.2.3", "1.2.3-rc", " 1.2.3", ""})
    EXPECT_EQ(parse_version(version).error().text, version_malformed) << version;

  const auto files = [](const std::string& document) { return read_archive(bytes_of(document)); };
  const auto failure = [&](const std::string& document) {
    const auto read = files(document);
    return read ? std::string("read") : read.error().text;
  };
  EXPECT_EQ(failure(R"({"schemaVersion":1,"files":[]})"), archive_size_invalid);
  EXPECT_EQ(failure(archive_of({{"sub/index.html", "x"}})), entry_page_missing);
  EXPECT_EQ(failure(R"({"schemaVersion":1,"files":[{"path":"index.html","contentBase64":"QQ"}]})"),
            resource_encoding_invalid);
  EXPECT_EQ(failure(R"({"schemaVersion":1,"files":[{"path":"index.html","contentBase64":"QQ=="},)"
                    R"({"path":"index.html","contentBase64":""}]})"),
            archive_repeated_or_large);
  EXPECT_EQ(
      failure(R"({"schemaVersion":1,"files":[{"path":"index.html","contentBase64":"","x":1}]})"),
      archive_malformed);
  EXPECT_EQ(
      failure(
          R"({"schemaVersion":1,"files":[{"path":"index.html","path":"a","contentBase64":""}]})"),
      archive_malformed);
  const auto both = files(archive_of({{"index.html", "A"}, {"Index.html", ""}}));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->at("/index.html"), std::vector<std::uint8_t>{'A'});
  EXPECT_TRUE(both->at("/Index.html").empty());
}

TEST(BundleManifest, TheManifestIsReadStrictlyAndCheckedAgainstThisProgram) {
  nlohmann::ordered_json manifest = {{"schemaVersion", 1},
                                     {"artifactType", "h5"},
                                     {"platform", "windows-x86_64"},
                                     {"version", "1.6.0"},
                                     {"minShellVersion", "1.2.3"},
                                     {"maxShellVersion", "1.2.3"},
                                     {"expiresAt", 100},
                                     {"archiveUrl", "https://harrowin.cn/a.json"},
                                     {"archiveSha256", std::string(64, 'a')},
                                     {"archiveSize", archive_size_limit}};
  const auto check = [](const nlohmann::ordered_json& document,
                        std::uint64_t now = 99) -> std::string {
    const auto read = read_manifest(bytes_of(document.dump()));
    if (!read) return read.error().text;
    const auto compatible = check_compatible(*read, "1.2.3", now);
    return compatible ? "ok" : compatible.error().text;
  };
  EXPECT_EQ(check(manifest), "ok");
  EXPECT_EQ(check(manifest, 100), manifest_expired) << "the expiry second itself is expired";
  struct Case {
    const char* key;
    nlohmann::ordered_json value;
    std::string text;
  };
  const Case cases[] = {
      {"archiveSize", 0, manifest_not_for_us},
      {"archiveSize", archive_size_limit + 1, manifest_not_for_us},
      {"archiveSha256", std::string(64, 'A'), manifest_not_for_us},
      {"platform", "linux-x86_64", manifest_not_for_us},
      {"minShellVersion", "1.2.4", shell_incompatible},
      {"maxShellVersion", "1.2.2", shell_incompatible},
      {"version", "1.6", version_malformed},
      {"archiveUrl", "https://example.com/a.json", "不受信任的更新来源：example.com"},
      {"expiresAt", "100", manifest_malformed},
      {"eleventh", 1, manifest_malformed},
  };
  for (const auto& c : cases) {
    auto changed = manifest;
    changed[c.key] = c.value;
    EXPECT_EQ(check(changed), c.text) << c.key << " " << c.value.dump();
  }
  auto short_one = manifest;
  short_one.erase("expiresAt");
  EXPECT_EQ(check(short_one), manifest_malformed);
}

}  // namespace
}  // namespace corvane::update::h5_bundle
