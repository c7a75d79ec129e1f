#include "corvane/update/signature.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/ascii.hpp"
#include "corvane/base64.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/update/envelope.hpp"
#include "test_signer.hpp"

namespace corvane::update {
namespace {

using test_keys::bytes_of;
using test_keys::TestSigner;

const std::string refused = "安装包签名验证未通过，已阻止安装。请到官网重新下载";
const std::string invalid_encoding = "更新签名格式不正确：Invalid encoding in minisign data";
const std::string data = "MZ installer bytes \x01\x02";

std::string check(const std::string& signature, const std::string& key,
                  std::string_view signed_data = data) {
  const auto verified = verify_minisign(bytes_of(signed_data), signature, key);
  return verified ? "ok" : verified.error().text;
}

std::string encoded(std::string_view text) {
  return base64::encode(bytes_of(text));
}

// The signature file with its `index`-th line (from 0) replaced.
std::string with_line(std::string file, int index, const std::string& line) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  const auto end = file.find('\n', start);
  return file.replace(start, end - start, line);
}

TEST(UpdateSignature, AcceptsOnlyAPreHashedSignatureOfTheDataByTheKey) {
  const TestSigner signer;
  const TestSigner stranger;
  const auto key = signer.public_key();
  const auto good = signer.signature(data);
  const auto file = signer.signature_file(bytes_of(data));
  struct Case {
    std::string name, signature, key, expected;
  };
  const std::vector<Case> cases = {
      {"plain", good, key, "ok"},
      {"surrounding white space", " \r\n\t" + good + "\n\u3000 ", key, "ok"},
      {"CR LF line ends", signer.signature(data, {.line_end = "\r\n"}), key, "ok"},
      {"key tagged ED", good, signer.public_key('D'), "ok"},
      {"legacy signature", signer.signature(data, {.legacy = true}), key, refused},
      {"another key", stranger.signature(data), key, refused},
      {"same key, other key id", good, signer.public_key_with_other_id(), refused},
      {"other data", signer.signature("MZ other bytes"), key, refused},
      {"edited trusted comment",
       encoded(with_line(file, 2, "trusted comment: timestamp:1760000001")), key, refused},
      {"third line without prefix", encoded(with_line(file, 2, "comment: timestamp:1760000000")),
       key, invalid_encoding},
      {"unknown algorithm", signer.signature(data, {.algorithm = {'X', 'D'}}), key,
       "更新签名格式不正确：This signature algorithm is not supported by this implementation"},
      {"short signature line", encoded(with_line(file, 1, base64::encode(bytes_of("EDshort")))),
       key, invalid_encoding},
      {"three lines", encoded(file.substr(0, file.rfind('\n', file.size() - 2) + 1)), key,
       invalid_encoding},
      {"not base64", "not base64!", key, "更新签名格式不正确"},
      {"base64 cut short", good.substr(0, good.size() - 1), key, "更新签名格式不正确"},
      {"base64 with white space inside", good.substr(0, 8) + " " + good.substr(8), key,
       "更新签名格式不正确"},
      {"not UTF-8", base64::encode(std::vector<std::uint8_t>{0xFF, 0xFE, '\n'}), key,
       "更新签名格式不正确"},
      {"empty (no lines at all)", "", key, invalid_encoding},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.signature, c.key), c.expected) << c.name;
}

TEST(UpdateSignature, TheKeyIsCheckedBeforeTheSignature) {
  const TestSigner signer;
  const auto good = signer.signature(data);
  const std::vector<std::uint8_t> short_line(41, 'E');
  std::vector<std::uint8_t> other_tag(42, 0);
  other_tag[0] = 'R';
  other_tag[1] = 'd';
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not base64", "更新公钥格式不正确"},
      {encoded("only one line"), "更新公钥格式不正确"},
      {base64::encode(std::vector<std::uint8_t>{'c', '\n', 0xC0, 0x80}), "更新公钥格式不正确"},
      {encoded("comment\n"), "更新公钥不可用：Invalid encoding in minisign data"},
      {TestSigner::key_file(short_line), "更新公钥不可用：Invalid encoding in minisign data"},
      {TestSigner::key_file(other_tag),
       "更新公钥不可用：This signature algorithm is not supported by this implementation"},
  };
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(check("not even base64", key), expected) << key;
  // A key line with a carriage return and spaces around it still reads.
  const std::string text = base64::decode_strict(signer.public_key())
                               .transform([](auto b) { return std::string(b.begin(), b.end()); })
                               .value();
  const auto line = text.substr(text.find('\n') + 1, text.size() - text.find('\n') - 2);
  EXPECT_EQ(check(good, encoded("comment\n  " + line + " \r\nmore")), "ok");
}

TEST(UpdateSignature, TheBuiltInKeyHasTheSettingsFormAndAcceptsNoTestSignature) {
  const auto key = built_in_public_key();
  EXPECT_EQ(key.size(), 152u);
  const auto text = base64::decode_strict(key);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 114u);
  EXPECT_EQ(check(TestSigner().signature(data), std::string(key)), refused);
  const auto defaulted = verify_minisign(bytes_of(data), TestSigner().signature(data));
  ASSERT_FALSE(defaulted.has_value());
  EXPECT_EQ(defaulted.error().text, refused);
}

struct InstallerCheck : ::testing::Test {
  std::string verify(const std::string& contents, std::optional<std::string> digest,
                     const std::string& signature) {
    std::ofstream(file, std::ios::binary) << contents;
    const auto verified = verify_installer(file, digest, signature, signer.public_key());
    return verified ? "ok" : verified.error().text;
  }
  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "Pelicorn-Setup-1.2.3.exe";
  TestSigner signer;
};

TEST_F(InstallerCheck, ChecksSignatureFileDigestAndSignatureInThatOrder) {
  const std::string contents = "MZ\x90 the installer";
  const auto digest = sha256_hex(bytes_of(contents));
  const auto good = signer.signature(contents);
  const std::string mismatch = "安装包校验未通过，可能在传输中损坏，请重新下载";
  struct Case {
    std::string name, contents;
    std::optional<std::string> digest;
    std::string signature, expected;
  };
  const std::vector<Case> cases = {
      {"no digest", contents, std::nullopt, good, "ok"},
      {"blank digest", contents, " \t", good, "ok"},
      {"digest", contents, digest, good, "ok"},
      {"upper-case digest", contents, ascii::upper(digest), good, "ok"},
      {"digest with spaces", contents, "  " + digest + "\n", good, "ok"},
      {"63 digits", contents, digest.substr(1), good, mismatch},
      {"65 digits", contents, digest + "0", good, mismatch},
      {"other digest", contents, std::string(64, '0'), good, mismatch},
      {"digest before signature", contents, std::string(64, '0'), "bad", mismatch},
      {"blank signature", contents, digest, " \n\t ", "更新签名缺失，已阻止安装"},
      {"empty before digest", "", std::string(64, '0'), good, "安装包为空，请重新下载"},
      {"appended byte", contents + "x", std::nullopt, good, refused},
      {"signature with white space", contents, digest, "\n " + good + " \n", "ok"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify(c.contents, c.digest, c.signature), c.expected) << c.name;
  EXPECT_EQ(sha256_hex(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(InstallerCheck, AMissingSignatureIsReportedBeforeTheFileIsRead) {
  EXPECT_EQ(verify_installer(dir.path() / "absent.exe", std::nullopt, "  ", signer.public_key())
                .error()
                .text,
            "更新签名缺失，已阻止安装");
  EXPECT_EQ(verify_installer(dir.path() / "absent.exe", std::nullopt, "x", signer.public_key())
                .error()
                .text,
            "读取安装包失败：No such file or directory");
  EXPECT_EQ(verify_installer(dir.path(), std::nullopt, "x", signer.public_key()).error().text,
            "读取安装包失败：Is a directory");
}

TEST(UpdateEnvelope, OpensOnlyAMinisignEnvelopeWithinItsLimits) {
  const TestSigner signer;
  const std::string document(24576, 'm');
  const auto payload = base64::encode(bytes_of(document));
  ASSERT_EQ(payload.size(), 32768u);
  auto signature = signer.signature(document);
  signature.resize(16384, ' ');
  const auto open = [&](const Envelope& envelope) {
    const auto opened = open_envelope(envelope, signer.public_key());
    return opened ? std::string(opened->begin(), opened->end()) : opened.error().text;
  };
  EXPECT_EQ(open({"minisign", payload, signature}), document);
  EXPECT_EQ(open({"Minisign", payload, signature}), "资源签名格式无效");
  EXPECT_EQ(open({"minisign", payload + "A", signature}), "资源签名格式无效");
  EXPECT_EQ(open({"minisign", payload, signature + " "}), "资源签名格式无效");
  EXPECT_EQ(open({"minisign", "bm90IGNhbm9uaWNhbA", signature}), "资源签名载荷无效");
  EXPECT_EQ(open({"minisign", encoded("another document"), signature}), refused);
  EXPECT_EQ(open({"minisign", payload, "?"}), "更新签名格式不正确");
}

}  // namespace
}  // namespace corvane::update
