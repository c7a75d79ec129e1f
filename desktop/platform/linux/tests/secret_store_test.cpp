/*
 * Runs SecretStore against a real keyring daemon on a private session bus and checks storing,
 * replacing, deleting and its behaviour while the keyring is locked. The fixture goes behind the
 * store's back through libsecret to lock the collection or plant entries, and the tests then look
 * at what the store makes of that state. All tests share one daemon, so each removes the entries
 * it made, and those that lock the collection unlock it again with the session's password. A test
 * that skipped this would hand its leftovers to the next one.
 */
#include "corvane/platform/linux/secret_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "secret_service_session.hpp"

namespace corvane::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Names the schema for both the store under test and plant(), which is why the store can see
// planted entries.
const std::string app_id = "com.harrowin.corvane.test";

// One keyring for the whole program: libsecret keeps the bus it first met.
struct SecretStoreOnAKeyring : ::testing::Test {
  // The daemon is started with this password, and session->unlock() needs the same one to open the
  // login keyring after a test has locked it.
  static constexpr const char* password = "keyring password";
  static void SetUpTestSuite() { session = new keyring_testing::SecretServiceSession(password); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a daemon that never came up
    // shows as this message and not as a string of store errors.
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
      // The list only borrows the collection: g_list_free releases the list nodes, and the
      // collection's own reference is dropped separately below.
      GList* objects = g_list_append(nullptr, collection);
      GError* error = nullptr;
      const int changed =
          locked ? secret_service_lock_sync(service, objects, nullptr, nullptr, &error)
                 : secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);
      // The libsecret call returns how many objects it changed. One object was passed, so anything
      // but 1 means the collection is not in the state the test needs.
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
    // Reads each file whole and in binary, so a secret is found wherever it lies in the file as
    // one unbroken run of bytes.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (bytes.find(secret) != std::string::npos) return true;
    }
    return false;
  }

  static Credential code(std::string secret) { return {"Pelicorn CC2", std::move(secret)}; }

  // An entry under `target` of the store's schema that the store did not write.
  static bool plant(const std::string& target, const char* user, const char* kind,
                    const char* secret) {
    // Zero-initialised so that the attribute after `kind` has a null name, which ends the schema's
    // attribute list.
    SecretSchema schema{};
    schema.name = app_id.c_str();
    schema.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // libsecret replaces an item only when all its attributes match, so two plants under one
    // target with different kinds stay side by side. The trailing nullptr ends the attribute
    // arguments.
    return secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "planted", secret,
                                      nullptr, nullptr, "target", target.c_str(), "user", user,
                                      "kind", kind, nullptr);
  }

  static keyring_testing::SecretServiceSession* session;
  SecretStore store{app_id};
};

keyring_testing::SecretServiceSession* SecretStoreOnAKeyring::session = nullptr;

TEST_F(SecretStoreOnAKeyring, StoresReadsBackReplacesAndDeletesEachTargetApart) {
  // Two layers are checked: value() needs the read itself to have worked, and the nullopt inside
  // it says that nothing is stored.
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
  // User and kind both differ from the first entry, so matching on equal attributes would not
  // replace it. If it had survived, the read after the single remove below would still find it.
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
  // Searched before the remove, while the entry still exists; afterwards a clean result would
  // prove nothing.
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
  // Attributes can be searched while the collection is locked, so the store can still tell an
  // absent entry from one it may not open.
  EXPECT_EQ(store.read("printer:other").value(), std::nullopt)
      << "an entry that is not there is still missing";

  // Goes through the daemon's password call, because an ordinary unlock request would need a
  // prompt that nobody can answer here.
  ASSERT_TRUE(session->unlock(password));
  // The old code also shows that the refused write changed nothing.
  EXPECT_EQ(store.read("printer:locked").value(), code("code-locked"));
  ASSERT_TRUE(store.remove("printer:locked"));
}

TEST_F(SecretStoreOnAKeyring, ALockedEntryIsNotDeletedAndDeletingSaysSo) {
  ASSERT_TRUE(store.write("printer:kept", code("code-kept")));
  ASSERT_TRUE(set_locked(true));
  const auto removed = store.remove("printer:kept");
  ASSERT_FALSE(removed.has_value()) << "a delete that deleted nothing was reported done";
  EXPECT_EQ(removed.error().text, keyring_locked);
  EXPECT_TRUE(store.remove("printer:never-stored")) << "nothing stored is still no failure";
  ASSERT_TRUE(session->unlock(password));
  EXPECT_EQ(store.read("printer:kept").value(), code("code-kept"));
  ASSERT_TRUE(store.remove("printer:kept"));
  EXPECT_EQ(store.read("printer:kept").value(), std::nullopt);
}

TEST_F(SecretStoreOnAKeyring, DeletingTakesTheOwnEntryOnlyAndReadingPrefersIt) {
  // Same target and user, different kind: the read must pick the generic entry, and the remove
  // must take that one although its user name is not the store's own, leaving the other kind
  // behind.
  ASSERT_TRUE(plant("printer:shared", "someone", "other", "foreign-secret"));
  ASSERT_TRUE(plant("printer:shared", "someone", "generic", "own-but-other-user"));
  EXPECT_EQ(store.read("printer:shared").value(),
            (Credential{"someone", "own-but-other-user", CredentialKind::generic}));
  ASSERT_TRUE(store.remove("printer:shared"));
  EXPECT_EQ(store.read("printer:shared").value(),
            (Credential{"someone", "foreign-secret", CredentialKind::other}))
      << "an entry of another kind is not the program's to delete";
  // This write also displaces the remaining foreign entry. Otherwise the last read, after the own
  // entry is removed, would return `foreign-secret` again.
  ASSERT_TRUE(store.write("printer:shared", code("own-code")));
  EXPECT_EQ(store.read("printer:shared").value(), code("own-code"));
  ASSERT_TRUE(store.remove("printer:shared"));
  EXPECT_EQ(store.read("printer:shared").value(), std::nullopt);
}

// Owns the keyring's prompter name on the bus, answers every call to it
// with an error, and counts the calls.
class RefusingPrompter {
 public:
  RefusingPrompter() {
    // Opens a connection of its own instead of the shared session one, so the prompter name and
    // the filter belong to this object alone.
    bus_ = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_) return;
    // Installed before the name is requested, so no call can reach the name uncounted.
    filter_ = g_dbus_connection_add_filter(bus_, &RefusingPrompter::on_message, this, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 outcome = 0;
      g_variant_get(reply, "(u)", &outcome);
      owned_ = outcome == 1;  // the primary owner
      g_variant_unref(reply);
    }
  }
  ~RefusingPrompter() {
    if (!bus_) return;
    g_dbus_connection_remove_filter(bus_, filter_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  bool owned() const { return owned_; }
  int calls() const { return calls_.load(); }

 private:
  static GDBusMessage* on_message(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                                  gpointer self) {
    // Outgoing messages, including the refusal sent below, and replies such as the one to
    // RequestName pass through untouched.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return message;
    ++static_cast<RefusingPrompter*>(self)->calls_;
    GDBusMessage* refusal = g_dbus_message_new_method_error_literal(
        message, "org.freedesktop.DBus.Error.AccessDenied", "no prompts here");
    g_dbus_connection_send_message(bus, refusal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(refusal);
    // The filter owns the message it is given. Returning null tells GDBus that it was consumed, so
    // the reference has to be dropped here.
    g_object_unref(message);
    return nullptr;
  }
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  bool owned_ = false;
  // Atomic because GDBus runs filters on its worker thread while the test thread reads the count.
  std::atomic<int> calls_{0};
};

TEST_F(SecretStoreOnAKeyring, ALockedKeyringNeverPutsAPromptBeforeThePerson) {
  ASSERT_TRUE(store.write("printer:prompt", code("code-prompt")));
  // In place before the collection is locked, so a prompt started by any of the three store calls
  // below would be counted.
  RefusingPrompter prompter;
  ASSERT_TRUE(prompter.owned());
  ASSERT_TRUE(set_locked(true));
  EXPECT_EQ(store.read("printer:prompt").error().text, keyring_locked);
  EXPECT_FALSE(store.write("printer:prompt", code("code-new")));
  EXPECT_FALSE(store.remove("printer:prompt"));
  EXPECT_EQ(prompter.calls(), 0) << "a prompt was started, and its wait holds the caller";
  ASSERT_TRUE(session->unlock(password));
  EXPECT_EQ(store.read("printer:prompt").value(), code("code-prompt"));
  ASSERT_TRUE(store.remove("printer:prompt"));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
