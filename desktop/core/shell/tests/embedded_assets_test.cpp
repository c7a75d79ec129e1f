/*
 * Compares the front end embedded in the program with the folder named by CORVANE_FRONTEND_DIR,
 * file by file. One test reads the assets back through BundleAssets by key; the other recomputes
 * the script hashes with OpenSSL and compares them with those given for the HTML page.
 */
#include "corvane/shell/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "corvane/update/bundle_assets.hpp"

namespace corvane::shell {
namespace {

const std::filesystem::path frontend = CORVANE_FRONTEND_DIR;

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(EmbeddedFrontEnd, HoldsEveryFileOfTheFolderDecompressedUnderItsKey) {
  update::BundleAssets assets(std::make_unique<EmbeddedAssets>());
  assets.setup();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(frontend)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // A key is the path relative to the folder, with forward slashes and a leading one, such as
    // "/index.html".
    const std::string key = "/" + std::filesystem::relative(entry.path(), frontend).generic_string();
    EXPECT_EQ(assets.get(key), read(entry.path())) << key;
  }
  EXPECT_EQ(assets.get("/index.html"), read(frontend / "index.html"));
  // The loop finds files that are missing from the bundle; the equal count rules out extra ones.
  EXPECT_EQ(assets.iterate().size(), files);
  // Keys match exactly: no leading slash, other letter case or a bare folder finds nothing.
  for (const char* absent : {"/missing.html", "index.html", "/INDEX.HTML", "/", ""})
    EXPECT_EQ(assets.get(absent), std::nullopt) << absent;
}

TEST(EmbeddedFrontEnd, OneScriptHashPerScriptFileForHtmlPages) {
  update::BundleAssets assets(std::make_unique<EmbeddedAssets>());
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(frontend)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".js" && extension != ".mjs")) continue;
    const auto bytes = read(entry.path());
    // A SHA-256 digest has 32 bytes. Base64 turns them into 44 characters, and EVP_EncodeBlock
    // adds a terminating zero, hence 45.
    unsigned char digest[32], text[45];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    EVP_EncodeBlock(text, digest, 32);
    expected.push_back("'sha256-" + std::string(reinterpret_cast<char*>(text), 44) + "'");
  }
  ASSERT_FALSE(expected.empty());
  auto hashes = assets.csp_hashes("/index.html");
  // Both lists are sorted because the folder walk has no fixed order.
  std::ranges::sort(hashes);
  std::ranges::sort(expected);
  EXPECT_EQ(hashes, expected);
  for (const auto& hash : hashes) EXPECT_TRUE(std::regex_match(hash, std::regex("'sha256-[A-Za-z0-9+/]{43}='"))) << hash;
  EXPECT_TRUE(assets.csp_hashes("/assets/app.js").empty());
}

}  // namespace
}  // namespace corvane::shell
