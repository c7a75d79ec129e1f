/*
 * Checks what a change of account does to the bridge's state and to the binding of a print
 * preparation. bind_account is called directly on a ManagedStates object whose single session the
 * fixture put into the table by hand, so no host or page takes part. The tests then compare a copy
 * of the bridge with the session object the fixture kept.
 */
#include <gtest/gtest.h>

#include "corvane/printer3d/state.hpp"
#include "corvane/printer_lan/state.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane {
namespace {

using printer_lan::Bridge;
using printer_lan::PrinterLanState;
using printer_lan::PrinterSession;

struct BoundBridge : ::testing::Test {
  std::shared_ptr<PrinterSession> new_session() {
    // Closing a session removes its folder, so each one gets a folder of its own.
    const auto folder = root.path() / std::to_string(++opened);
    std::filesystem::create_directory(folder);
    // The last member runs work at once on the calling thread, so the folder's removal is finished
    // by the time a test looks for it.
    return std::make_shared<PrinterSession>(
        PrinterSession::Opening{"before",
                                {10, 0, 0, 1},
                                printer_lan::PrinterProtocol::anycubic,
                                folder,
                                [](std::function<void()> work) { work(); }});
  }
  BoundBridge() {
    EXPECT_TRUE(states.manage(state).has_value());
    state->bridge.with([&](Bridge& bridge) {
      bridge.account = "before";
      bridge.verified_fingerprint = std::string(64, 'a');
      bridge.sessions["s1"] = session;
    });
  }
  // The copy shares its sessions with the table, since they are held by shared pointers.
  Bridge snapshot() {
    return state->bridge.with([](Bridge& bridge) { return bridge; }).value();
  }
  // root and opened must stay above session, whose initializer calls new_session and uses both.
  testing::TempDir root;
  int opened = 0;
  platform::ManagedStates states;
  std::shared_ptr<PrinterLanState> state = std::make_shared<PrinterLanState>();
  std::shared_ptr<PrinterSession> session = new_session();
};

TEST_F(BoundBridge, TakesOnlySafeIdentifiersAndAlwaysClosesTheSessions) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> bound;
  };
  // A refused identifier leaves the bridge unbound, just as a sign-out does, and does not keep
  // "before". The limit is 128 characters.
  const Case cases[] = {
      {"user_1-A", "user_1-A"},
      {std::string(128, 'x'), std::string(128, 'x')},
      {std::string(129, 'x'), std::nullopt},
      {"a.b", std::nullopt},
      {"", std::nullopt},
      {"\xE5\xA5\xBD", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The round before closed its session, so each case needs an open one.
    session = new_session();
    state->bridge.with([&](Bridge& bridge) {
      bridge.verified_fingerprint = "f";
      bridge.sessions["s1"] = session;
    });
    printer_lan::bind_account(states,
                              c.given ? std::optional<std::string_view>(*c.given) : std::nullopt);
    const Bridge bridge = snapshot();
    EXPECT_EQ(bridge.account, c.bound) << c.given.value_or("(none)");
    EXPECT_FALSE(bridge.verified_fingerprint.has_value());
    EXPECT_TRUE(bridge.sessions.empty());
    EXPECT_TRUE(session->closed());
    EXPECT_FALSE(std::filesystem::exists(session->folder()));
  }
}

TEST_F(BoundBridge, ABrokenLockOrAMissingStateLeavesEverythingAlone) {
  printer_lan::bind_account(platform::ManagedStates{}, "other");
  EXPECT_EQ(snapshot().account, "before");
  state->bridge.poison();
  printer_lan::bind_account(states, "other");
  // Asked through the fixture's own pointer, which does not need the broken lock.
  EXPECT_FALSE(session->closed());
}

TEST(PrintPreparation, ForgettingTheBindingAdvancesTheCounter) {
  platform::ManagedStates states;
  printer3d::forget_account_binding(states);  // not managed: nothing to do
  auto state = std::make_shared<printer3d::PrinterState>();
  ASSERT_TRUE(states.manage(state).has_value());
  state->preparation.with([](printer3d::Preparation& p) { p.binding = {{"acc", "dev"}}; });
  printer3d::forget_account_binding(states);
  // The binding is already gone, yet this call counts as well, so the counter ends at 2.
  printer3d::forget_account_binding(states);
  const auto preparation = state->preparation.with([](printer3d::Preparation& p) { return p; });
  EXPECT_FALSE(preparation->binding.has_value());
  EXPECT_EQ(preparation->generation, 2u);
}

}  // namespace
}  // namespace corvane
