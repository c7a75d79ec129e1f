// The client against the real daemon on its fake body.
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/reply.hpp>

#include <gtest/gtest.h>

#include "testing/program_process.hpp"
#include "testing/temp_folder.hpp"

namespace {

TEST(RealDaemon, HelloAgreesAndAMethodItDoesNotServeFailsWithStatusOne) {
  testing::TempFolder dir{"gaitctl-gaitd"};
  const auto socket = dir / "gaitd.sock";
  // The parameters switch audio and policy off, so the daemon starts with neither.
  const auto params =
      dir.write("gaitd.toml", "[audio]\nenabled = false\n\n[policy]\nenabled = false\n");
  testing::ProgramProcess daemon(GAITD_EXE,
                                 {"--fake", "--socket", socket.string(), "--params", params.string()},
                                 testing::ProgramProcess::isolated_env(dir.path()));
  // The client connects only after this line has appeared in the daemon's output; connecting
  // earlier could find no socket yet.
  ASSERT_TRUE(daemon.wait_for("serving robot IPC")) << daemon.output();

  auto client = gaitctl::DaemonClient::connect("gaitd", socket);
  ASSERT_TRUE(client) << client.error().message;
  // The capture spans the hello call alone, so anything it prints to stderr, such as a complaint
  // about versions, fails the test.
  testing::internal::CaptureStderr();
  auto hello = client->hello();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(hello) << hello.error().message;
  EXPECT_EQ(hello->api_version, 40u);

  auto reply = client->call(rpc::Method::of<rpc::MethodId::update_status>());
  // A refused method still gets a reply, so the call itself succeeds. The refusal appears only
  // when into_result turns the reply into a ToolError with status 1.
  ASSERT_TRUE(reply) << reply.error().message;
  auto result = gaitctl::into_result(*reply);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (gaitctl::ToolError{"update.status is not served by gaitd", 1}));
}

}  // namespace
