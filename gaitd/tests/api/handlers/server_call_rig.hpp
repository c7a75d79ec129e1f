#pragma once
// Header-only. A robot for the handler tests of the motion, lifecycle and
// music calls: the shared state built from parameters the test chooses, the
// intents on a manual clock, and one call through `handle_call` that gives
// the reply's result (or the whole line when it is not a result).
#include "call_replies.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/api/server_dispatch.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "testing/temp_folder.hpp"

#include <json/reader.hpp>
#include <rpc/lines.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace gaitd::test {

// Names the parameterised tests after their case's `name`.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

struct RobotSetup {
  bool native_bus = false;
  bool voice = false;
  bool theremin = false;
  bool chorale = false;
};

class CallRig {
 public:
  explicit CallRig(RobotSetup setup = {}) {
    SharedStateInputs inputs;
    if (setup.native_bus) inputs.params.bus.protocol = gaitd_params::BusProtocol::feetech;
    if (setup.voice) folder_.write("sounds/greet/hello.wav", "RIFF");
    inputs.params.audio.bank = folder_ / "sounds";
    inputs.params.theremin.enabled = setup.theremin;
    inputs.params.chorale.accept = setup.chorale;
    inputs.read_installed_set = [] { return std::nullopt; };
    auto shared = SharedState::create(std::move(inputs));
    if (!shared) ADD_FAILURE() << shared.error().text;
    shared_ = std::move(*shared);
    shared_->models.emplace(zorl_control::policy::ConfiguredModels{});
    shared_->policy_error.reset();
  }

  SharedState& shared() { return *shared_; }
  Intents& intents() { return intents_; }
  zorl::ManualClock& clock() { return clock_; }
  const testing::TempFolder& folder() const { return folder_; }

  // The result of a call with id 1, as compact JSON; the whole reply line
  // when it carries no result.
  std::string call(std::string_view method, std::string_view params = "{}") {
    auto value = json::parse(params);
    if (!value) {
      ADD_FAILURE() << value.error().text;
      return {};
    }
    rpc::Request request{"2.0", rpc::Id::number(1), std::string(method), std::move(*value)};
    auto parsed = rpc::Method::from_request(request);
    if (!parsed) {
      ADD_FAILURE() << method << ": " << parsed.error().message;
      return {};
    }
    const std::string line =
        rpc::response_line(handle_call(*shared_, intents_, rpc::Id::number(1), *parsed));
    constexpr std::string_view head = R"({"jsonrpc":"2.0","id":1,"result":)";
    if (!line.starts_with(head) || !line.ends_with("}\n")) return line;
    return line.substr(head.size(), line.size() - head.size() - 2);
  }

 private:
  testing::TempFolder folder_{"gaitd-calls"};
  zorl::ManualClock clock_;
  std::shared_ptr<SharedState> shared_;
  Intents intents_{clock_};
};

}  // namespace gaitd::test
