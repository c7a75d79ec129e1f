#pragma once
// Header-only. A served socket whose daemon keeps its parameter file in a
// temporary folder, for the calls that read and edit that file.
#include "call_replies.hpp"
#include "server_test_peer.hpp"

#include <json/reader.hpp>
#include <json/writer.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gaitd_params/params.hpp"

namespace gaitd::test {

struct ConfigRigOptions {
  // Changes the parameters the daemon starts with (not the file).
  std::function<void(gaitd_params::Params&)> params{};
  // The installed policy set the daemon sees; none by default.
  std::optional<gaitd_params::SetManifest> installed_set{};
  unsigned threads = 4;
};

class ConfigRig {
 public:
  explicit ConfigRig(ConfigRigOptions options = {})
      : params_path_(folder_ / "gaitd.toml"),
        server_(RigOptions{.threads = options.threads,
                           .inputs =
                               [this, options](SharedStateInputs& inputs) {
                                 inputs.params_path = params_path_;
                                 if (options.params) options.params(inputs.params);
                                 inputs.read_installed_set = [set = options.installed_set] {
                                   return set;
                                 };
                               }}),
        client_(server_.socket_path()) {}

  const std::filesystem::path& params_path() const { return params_path_; }
  const ::testing::TempFolder& folder() const { return folder_; }
  ServerRig& server() { return server_; }
  SharedState& shared() { return server_.shared(); }
  Intents& intents() { return server_.intents(); }
  LineClient& client() { return client_; }

  // The slot change waiting for the loop, taken, as the loop would log it.
  std::string pending_change() {
    const auto change = intents().take_slot_change();
    return change ? change->text() : "nothing";
  }

  void write_params(std::string_view text) { folder_.write("gaitd.toml", text); }
  std::string params_text() const { return ::testing::file_text(params_path_); }

  // The compact result of a call (or its error object), params given as JSON.
  std::string call(std::string_view method, std::string_view params = "{}") {
    const std::string request = R"({"jsonrpc":"2.0","id":7,"method":")" + std::string(method) +
                                R"(","params":)" + std::string(params) + "}";
    const std::string reply = client_.call(request);
    auto value = json::parse(reply);
    if (!value) return "unreadable reply: " + reply;
    const json::Object& object = value->as_object();
    if (const json::Value* result = object.find("result")) return json::to_string(*result);
    if (const json::Value* error = object.find("error")) return json::to_string(*error);
    return "no result in " + reply;
  }

 private:
  ::testing::TempFolder folder_{"gaitd-config"};
  std::filesystem::path params_path_;
  ServerRig server_;
  LineClient client_;
};

}  // namespace gaitd::test
