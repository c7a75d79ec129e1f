#include "corvane/platform/linux/secret_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "secret_service_session.hpp"

namespace corvane::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

const std::string app_id = "com.harrowin.corvane.test";

// One keyring for the whole program: libsecret keeps the bus it first met.
struct SecretStoreOnAKeyring : ::testing::Test {
  static constexpr const char* password = "keyring password";
  static void SetUpTestSuite() { session = new keyring_testing::SecretServiceSession(password); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(session->ready())
        << "gnome-keyring-daemon did not come up on a private session bus";
  }

  // The default collection locked or unlocked through the service itself.
  static bool set_locked(bool locked) {
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    if (!service) return false;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    bool done = false;
    if (collection) {
      GList* objects = g_list_append(nullptr, collection);
      GError* error = nullptr;
      const int changed =
          locked ? secret_service_lock_sync(service, objects, nullptr, nullptr, &error)
                 : secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);
      done = changed == 1 && !error;
      if (error) g_error_free(error);
      g_list_free(objects);
      g_object_unref(collection);
    }
    g_object_unref(service);
    return done;
  }

  // Whether any file below `folder` holds `secret` in clear.
  static bool found_in_files(const fs::path& folder, const std::string& secret) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (bytes.find(secret) != std::string::npos) return true;
    }
    return false;
  }

  static Credential code(std::string secret) { return {"Pelicorn CC2", std::move(secret)}; }

  static keyring_testing::SecretServiceSession* session;
  SecretStore store{app_id};
};

keyring_testing::SecretServiceSession* SecretStoreOnAKeyring::session = nullptr;

TEST_F(SecretStoreOnAKeyring, StoresReadsBackReplacesAndDeletesEachTargetApart) {
  EXPECT_EQ(store.read("printer:1").value(), std::nullopt) << "a missing entry is no failure";
  EXPECT_TRUE(store.remove("printer:1")) << "nor is deleting one";

  ASSERT_TRUE(store.write("printer:1", code("code-11111111")));
  ASSERT_TRUE(store.write("printer:2", code("code-22222222")));
  EXPECT_EQ(store.read("printer:1").value(), code("code-11111111"));
  ASSERT_TRUE(store.write("printer:1", code("code-33333333")));
  EXPECT_EQ(store.read("printer:1").value(), code("code-33333333")) << "replaced, not added beside";
  EXPECT_EQ(store.read("printer:2").value(), code("code-22222222"));

  // Another program's schema does not see these entries.
  SecretStore other("com.harrowin.other");
  EXPECT_EQ(other.read("printer:1").value(), std::nullopt);

  ASSERT_TRUE(store.remove("printer:1"));
  EXPECT_EQ(store.read("printer:1").value(), std::nullopt);
  EXPECT_EQ(store.read("printer:2").value(), code("code-22222222"));
  ASSERT_TRUE(store.remove("printer:2"));
}

TEST_F(SecretStoreOnAKeyring, TheUserNameAndKindComeBackAndAWriteLeavesOneEntry) {
  const Credential foreign{"someone", "foreign-code", CredentialKind::other};
  ASSERT_TRUE(store.write("printer:kind", foreign));
  EXPECT_EQ(store.read("printer:kind").value(), foreign);
  ASSERT_TRUE(store.write("printer:kind", code("own-code")));
  EXPECT_EQ(store.read("printer:kind").value(), code("own-code"));
  ASSERT_TRUE(store.remove("printer:kind"));
  EXPECT_EQ(store.read("printer:kind").value(), std::nullopt);
}

TEST_F(SecretStoreOnAKeyring, TheSecretAppearsInNoLogAndNoFile) {
  const std::string secret = "plain-access-code-5a7c";
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(store.write("printer:log", code(secret)));
  EXPECT_EQ(store.read("printer:log").value(), code(secret));
  const std::string logged =
      ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(logged.find(secret), std::string::npos);
  EXPECT_FALSE(found_in_files(session->folder(), secret)) << "the keyring keeps it encrypted";
  ASSERT_TRUE(store.remove("printer:log"));
}

TEST_F(SecretStoreOnAKeyring, ALockedCollectionIsAFailureNotAMissingEntry) {
  ASSERT_TRUE(store.write("printer:locked", code("code-locked")));
  ASSERT_TRUE(set_locked(true));
  // Nobody answers the unlock prompt here (no display for the prompter).
  const auto read = store.read("printer:locked");
  ASSERT_FALSE(read.has_value()) << "a locked entry was reported as "
                                 << (read->has_value() ? (*read)->secret : "missing");
  EXPECT_EQ(read.error().text, keyring_locked);
  EXPECT_FALSE(store.write("printer:locked", code("code-new")))
      << "nothing is written past the lock";
  EXPECT_EQ(store.read("printer:other").value(), std::nullopt)
      << "an entry that is not there is still missing";

  ASSERT_TRUE(session->unlock(password));
  EXPECT_EQ(store.read("printer:locked").value(), code("code-locked"));
  ASSERT_TRUE(store.remove("printer:locked"));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
