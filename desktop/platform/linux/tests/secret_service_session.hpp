#pragma once
// A real Secret Service for the keyring tests: gnome-keyring-daemon's
// secrets component inside a private `dbus-run-session`, its keyrings in a
// folder of the session's own, unlocked with a password given on its
// standard input. The test process joins that session bus (it sets
// DBUS_SESSION_BUS_ADDRESS before libsecret first connects), so start one
// session per test program and before any keyring call.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "corvane/testing/temp_dir.hpp"

namespace corvane::platform::linux_desktop::keyring_testing {

class SecretServiceSession {
 public:
  explicit SecretServiceSession(const std::string& password) {
    const auto runtime = folder_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    int address[2];
    int secret[2];
    if (pipe2(address, O_CLOEXEC) != 0 || pipe2(secret, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(secret[0], STDIN_FILENO);
      // The bus's notes about the prompter it cannot start are not ours.
      if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, STDERR_FILENO);
      dup2(address[1], 3);
      setenv("HOME", folder_.path().c_str(), 1);
      setenv("XDG_DATA_HOME", (folder_.path() / "data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c",
             "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" >&3; exec 3>&-; "
             "exec gnome-keyring-daemon --unlock --components=secrets --foreground",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(address[1]);
    close(secret[0]);
    (void)!write(secret[1], password.data(), password.size());
    close(secret[1]);
    std::string line;
    char c = 0;
    while (read(address[0], &c, 1) == 1 && c != '\n') line += c;
    close(address[0]);
    if (line.empty()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    ready_ = wait_for_service();
  }
  ~SecretServiceSession() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // Unlocks the login keyring again with its password, as a sign-in does
  // (the keyring daemon's own call for it; no prompt). True when it did.
  static bool unlock(const std::string& password) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    bool unlocked = false;
    if (opened) {
      GVariant* output = nullptr;
      const char* session = nullptr;
      g_variant_get(opened, "(v&o)", &output, &session);
      GVariant* secret = g_variant_new(
          "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
          "text/plain");
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
          "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
          g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret),
          nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      unlocked = reply != nullptr;
      if (reply) g_variant_unref(reply);
      g_variant_unref(output);
      g_variant_unref(opened);
    }
    g_object_unref(bus);
    return unlocked;
  }

  // The keyring answers on the bus.
  bool ready() const { return ready_; }
  // Where the keyring daemon keeps its files.
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  // Asks the bus, until a deadline, whether the service has taken its name.
  static bool wait_for_service() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < deadline) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        owned = has;
      }
      if (!owned) g_usleep(20'000);
    }
    g_object_unref(bus);
    return owned;
  }

  corvane::testing::TempDir folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace corvane::platform::linux_desktop::keyring_testing
