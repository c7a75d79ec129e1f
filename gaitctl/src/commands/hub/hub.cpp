/*
 * Searches, checks and installs releases by asking patchd, for both the policy set and the zorl
 * detector. The two kinds share one path: check_release and install_release pick the method and
 * the wording from the Release value, and ask_patchd opens a session, makes the call and prints
 * the record as JSON or text. Each command opens its own session.
 */
#include <gaitctl/commands/hub/hub.hpp>
#include <gaitctl/commands/hub/hub_reports.hpp>
#include <gaitctl/commands/shared/json_or_record.hpp>

#include <variant>

namespace gaitctl::commands {

namespace {

using hub::Release;

// Anything other than policy_set selects the detector, so a further Release value would need its
// own case here and in install_method.
rpc::Method check_method(Release release) {
  return release == Release::policy_set ? rpc::Method::of<rpc::MethodId::policy_check>()
                                        : rpc::Method::of<rpc::MethodId::detector_check>();
}

// An absent version is passed on as absent, leaving the choice of release to patchd. Both methods
// take the same parameter type.
rpc::Method install_method(Release release, const std::optional<std::string>& version) {
  const rpc::PolicyInstallParams params{.version = version};
  return release == Release::policy_set ? rpc::Method::of<rpc::MethodId::policy_install>(params)
                                        : rpc::Method::of<rpc::MethodId::detector_install>(params);
}

// One call to patchd and its report, text or JSON.
template <class R, class Text>
ToolResult<void> ask_patchd(const GlobalOptions& endpoints, const rpc::Method& method, bool json,
                            Text text) {
  // The session lives until this function returns, which covers the call and the printing of its
  // report.
  auto patchd = open_session(kPatchd, endpoints.socket);
  if (!patchd) return std::unexpected(std::move(patchd.error()));
  return json_or_record<R>(*patchd, method, json, [&](const R& record) -> ToolResult<void> {
    print_out(text(record));
    return {};
  });
}

// The detector's answer is read as a PolicyCheckResult too; only the method and the text differ.
ToolResult<void> check_release(const GlobalOptions& endpoints, Release release, bool json) {
  return ask_patchd<rpc::PolicyCheckResult>(
      endpoints, check_method(release), json,
      [&](const rpc::PolicyCheckResult& check) { return hub::check_text(release, check); });
}

ToolResult<void> install_release(const GlobalOptions& endpoints, Release release,
                                 const std::optional<std::string>& version, bool json) {
  return ask_patchd<rpc::PolicyInstallResult>(
      endpoints, install_method(release, version), json,
      [&](const rpc::PolicyInstallResult& install) { return hub::install_text(release, install); });
}

}  // namespace

ToolResult<void> run_policy_search(const policy::Search& command, const GlobalOptions& endpoints) {
  return ask_patchd<rpc::PolicySearchResult>(
      endpoints, rpc::Method::of<rpc::MethodId::policy_search>({.query = command.query}),
      command.json, [&](const rpc::PolicySearchResult& search) {
        return hub::search_text(command.query, search);
      });
}

ToolResult<void> run_policy_check(const policy::Check& command, const GlobalOptions& endpoints) {
  return check_release(endpoints, Release::policy_set, command.json);
}

ToolResult<void> run_policy_update(const policy::Update& command, const GlobalOptions& endpoints) {
  return install_release(endpoints, Release::policy_set, command.version, command.json);
}

// The alternatives are Check and Update. A third one would make the std::get below throw
// std::bad_variant_access.
ToolResult<void> run_detector(const DetectorCommand& command, const GlobalOptions& endpoints) {
  if (const auto* check = std::get_if<detector::Check>(&command))
    return check_release(endpoints, Release::zorl_detector, check->json);
  const auto& update = std::get<detector::Update>(command);
  return install_release(endpoints, Release::zorl_detector, update.version, update.json);
}

}  // namespace gaitctl::commands
