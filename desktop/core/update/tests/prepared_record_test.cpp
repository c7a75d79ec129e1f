/*
 * Covers the record written beside a downloaded installer, which lets a later run offer that
 * installer without fetching it again. Tests prepare a real file through the bridge, then alter
 * the file, the record or the path. They look at the result in two ways: `check()` reads the
 * record directly and gives the reason for a refusal, while `pending()` asks through the command,
 * which answers unusable installers with a plain null.
 */
#include "corvane/update/prepared_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/ascii.hpp"
#include "corvane/update/signature.hpp"
#include "installer_fixture.hpp"

namespace corvane::update {
namespace {

namespace fs = std::filesystem;
using test_keys::bytes_of;
using test_keys::InstallerFixture;

const std::string setup_name = "Pelicorn-Setup-2.0.1.exe";
const std::string setup_bytes = "MZ prepared installer " + std::string(300, 'p');

struct PreparedInstallers : InstallerFixture {
  std::string check(const fs::path& path) {
    const auto prepared = read_prepared_record(fakes.folders, path, signer.public_key());
    return prepared ? "ok" : prepared.error().text;
  }
  nlohmann::json pending(nlohmann::json args) {
    return nlohmann::json::parse(call("pending_update", std::move(args)));
  }
  // The signer belongs to the base fixture and is therefore constructed before these initialisers
  // use it.
  std::string digest = sha256_hex(bytes_of(setup_bytes));
  std::string signature = signer.signature(setup_bytes);
};

TEST_F(PreparedInstallers, ARecordRoundTripsInItsFieldOrder) {
  fs::create_directories(updates_dir);
  // The space and the newline in the signature show that it is stored as given and escaped, not
  // trimmed; white space is forgiven when signatures are compared, not when they are written.
  const PreparedUpdate record{"A.exe", std::string(64, 'b'), " sig\n"};
  const auto path = prepared_record_path(updates_dir / "A.exe");
  EXPECT_EQ(path.filename(), "A.prepared.json");
  ASSERT_TRUE(write_prepared_record(path, record).has_value());
  EXPECT_EQ(read(path),
            R"({"name":"A.exe","sha256":")" + std::string(64, 'b') + R"(","signature":" sig\n"})");
  EXPECT_FALSE(fs::exists(updates_dir / "A.prepared.json.part"));
}

TEST_F(PreparedInstallers, AfterARestartThePreparedInstallerIsFoundWithoutTheNetwork) {
  const auto installer = prepare(setup_name, setup_bytes);
  // Counted before the restart, so that the comparison at the end proves that no lookup reached
  // the peer.
  const auto requests = requested().size();
  // What a new run of the program sees: the files on disk only.
  auto restarted = test_keys::update_host(desktop);
  // The new host has a state object of its own, so the test key must be set again. The fixture's
  // `updates` still points at the old host's state and has no effect on the calls below.
  restarted->states.find<InstallerUpdates>()->public_key = signer.public_key();
  app = std::move(restarted);
  const nlohmann::json path = installer.string();
  struct Case {
    std::string name;
    nlohmann::json args, expected;
  };
  const std::vector<Case> cases = {
      {"all given",
       {{"sha256", digest}, {"signature", signature}, {"size", setup_bytes.size()}},
       path},
      {"no size", {{"sha256", digest}, {"signature", signature}}, path},
      {"digest in capitals, signature with white space",
       {{"sha256", ascii::upper(digest)}, {"signature", "\n " + signature + " \n"}},
       path},
      {"one byte larger",
       {{"sha256", digest}, {"signature", signature}, {"size", setup_bytes.size() + 1}},
       nullptr},
      {"no digest", {{"signature", signature}}, nullptr},
      {"digest with a space", {{"sha256", digest + " "}, {"signature", signature}}, nullptr},
      {"no signature", {{"sha256", digest}}, nullptr},
      {"another signature",
       {{"sha256", digest}, {"signature", signer.signature("other")}},
       nullptr},
  };
  // Taken by copy because the name is added to the arguments of each case.
  for (auto c : cases) {
    c.args["name"] = setup_name;
    EXPECT_EQ(pending(c.args), c.expected) << c.name;
  }
  EXPECT_EQ(
      pending({{"name", "Pelicorn-Setup-9.9.9.exe"}, {"sha256", digest}, {"signature", signature}}),
      nullptr);
  // The page's name goes through the same file-name rule as the download's.
  EXPECT_EQ(
      pending({{"name", "../" + setup_name + ".."}, {"sha256", digest}, {"signature", signature}}),
      path);
  EXPECT_EQ(requested().size(), requests);
  // Another window gets null and not a refusal, the same answer as for an installer that does not
  // exist.
  EXPECT_EQ(call("pending_update",
                 {{"name", setup_name}, {"sha256", digest}, {"signature", signature}}, "browser"),
            "null")
      << "another window learns nothing of the prepared installer";
  EXPECT_EQ(
      call("pending_update", {{"name", setup_name}, {"size", -1}}),
      "invalid args `size` for command `pending_update`: invalid type: integer `-1`, expected an "
      "unsigned integer");
}

TEST_F(PreparedInstallers, AChangedInstallerOrRecordIsNoLongerTrusted) {
  const auto installer = prepare(setup_name, setup_bytes);
  const auto record = prepared_record_path(installer);
  EXPECT_EQ(check(installer), "ok");

  // One added byte changes the digest, while the record still describes the old contents. The
  // command then offers nothing, but it deletes nothing either.
  write(installer, setup_bytes + "!");
  EXPECT_EQ(check(installer), "安装包校验未通过，可能在传输中损坏，请重新下载");
  EXPECT_EQ(pending({{"name", setup_name}, {"sha256", digest}, {"signature", signature}}), nullptr);
  EXPECT_EQ(read(installer), setup_bytes + "!") << "installer and record stay in place";
  EXPECT_TRUE(fs::exists(record));
  // The original bytes are put back so that the cases below can fail only because of the record.
  write(installer, setup_bytes);

  const auto record_text = read(record);
  struct Case {
    std::string name, record;
    std::string expected;
  };
  // Reading is strict about structure and lenient about extras: a repeated key, a missing key or
  // text after the object makes the record invalid, while unknown keys and trailing white space
  // pass. A readable record must then name the file exactly, letter case included, and carry the
  // digest of its present bytes.
  const std::vector<Case> cases = {
      {"not JSON", "{", "更新记录无效"},
      {"a field twice", R"({"name":"x","name":"y","sha256":"","signature":""})", "更新记录无效"},
      {"a field missing", R"({"name":")" + setup_name + R"(","sha256":")" + digest + R"("})",
       "更新记录无效"},
      {"trailing text", record_text + " x", "更新记录无效"},
      {"trailing white space", record_text + " \n", "ok"},
      {"unknown keys",
       R"({"extra":[1],"name":")" + setup_name + R"(","sha256":")" + digest + R"(","signature":)" +
           nlohmann::json(signature).dump() + "}",
       "ok"},
      {"another name",
       R"({"name":"pelicorn-setup-2.0.1.exe","sha256":")" + digest + R"(","signature":)" +
           nlohmann::json(signature).dump() + "}",
       "更新记录与安装包不一致"},
      {"another digest",
       R"({"name":")" + setup_name + R"(","sha256":")" + std::string(64, '0') +
           R"(","signature":)" + nlohmann::json(signature).dump() + "}",
       "安装包校验未通过，可能在传输中损坏，请重新下载"},
  };
  for (const auto& c : cases) {
    write(record, c.record);
    EXPECT_EQ(check(installer), c.expected) << c.name;
  }
  write(record, record_text);

  // Renamed together with its record: the record still names the old file.
  const auto renamed = updates_dir / "Pelicorn-Setup-2.0.2.exe";
  fs::rename(installer, renamed);
  fs::rename(record, prepared_record_path(renamed));
  EXPECT_EQ(check(renamed), "更新记录与安装包不一致");
  // With the record gone the message changes from a mismatch to an installer that was not
  // verified.
  fs::remove(prepared_record_path(renamed));
  EXPECT_EQ(check(renamed), "安装包尚未完成验证");
}

TEST_F(PreparedInstallers, OnlyAnInstallerDirectlyInTheUpdatesFolderPasses) {
  const auto installer = prepare(setup_name, setup_bytes);
  const auto record = prepared_record_path(installer);
  // The copies in the subfolder and above the updates folder come with matching records, so their
  // location is the only thing wrong with them.
  fs::create_directories(updates_dir / "sub");
  fs::copy_file(installer, updates_dir / "sub" / setup_name);
  fs::copy_file(record, updates_dir / "sub" / record.filename());
  fs::copy_file(installer, root.path() / setup_name);
  fs::copy_file(record, root.path() / record.filename());
  // Differs from the good name only in the case of its extension. The copy needs a file system
  // that tells the two names apart; on another one source and target would be the same file.
  fs::copy_file(installer, updates_dir / "Pelicorn-Setup-2.0.1.EXE");
  // The path is resolved before it is judged: "sub/.." leads back to the updates folder and
  // passes, although it is spelled through a subfolder.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {updates_dir / "sub" / setup_name, "安装包路径无效，请重新下载"},
      {root.path() / setup_name, "安装包路径无效，请重新下载"},
      {updates_dir / "Pelicorn-Setup-2.0.1.EXE", "安装包路径无效，请重新下载"},
      {updates_dir / "absent.exe", "安装包不存在，请重新下载"},
      {updates_dir / "sub" / ".." / setup_name, "ok"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(check(path), expected) << path;

  // The data folder reached through a link resolves to the same folder.
  fs::create_directory_symlink(root.path() / "data", root.path() / "linked");
  EXPECT_EQ(check(root.path() / "linked" / "updates" / setup_name), "ok");
  // A link in the folder to a file elsewhere is judged by where it leads.
  fs::remove(installer);
  // The target is the intact copy made earlier, so its contents would verify; the refusal comes
  // from the place the link resolves to.
  fs::create_symlink(root.path() / setup_name, installer);
  EXPECT_EQ(check(installer), "安装包路径无效，请重新下载");

  // The link would still be refused for its path, so the storage message shows that the folder
  // lookup comes before that verdict.
  fakes.folders.failures.set("data_dir", "no home");
  EXPECT_EQ(check(installer), "更新存储不可用");
}

}  // namespace
}  // namespace corvane::update
