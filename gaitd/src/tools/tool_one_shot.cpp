/*
 * Answers two one-shot questions with a line of JSON on out and returns an exit code. Both build
 * the whole object first, then write and flush it; nothing here is kept between calls.
 */
#include "gaitd/tools/tool_one_shot.hpp"

#include <json/value.hpp>
#include <json/writer.hpp>
#include <zorl_control/policy/policy_model.hpp>

#include <ostream>

#include "gaitd/seam/shared_state.hpp"
#include "gaitd/startup/args.hpp"
#include "gaitd/startup/daemon_startup.hpp"

namespace gaitd::tools {

int deployment_info(std::ostream& out) {
  const json::Value info = json::Object{{"build", BUILD_ID},
                                        {"model_api", startup::MODEL_API},
                                        {"official_version", std::string(kVersion)}};
  out << json::to_string(info) << '\n' << std::flush;
  return 0;
}

int validate_policy(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
  namespace policy = zorl_control::policy;
  // A rejected file leaves out empty and puts its reason on err, so the exit code, 1 or 0, tells a
  // caller which stream to read.
  if (auto validated = policy::validate_policy_file(path); !validated) {
    err << validated.error().text() << '\n' << std::flush;
    return 1;
  }
  const json::Value shape = json::Object{{"actions", policy::ACTION_COUNT},
                                         {"input", "obs"},
                                         {"observations", policy::OBSERVATION_COUNT},
                                         {"valid", true}};
  out << json::to_string(shape) << '\n' << std::flush;
  return 0;
}

}  // namespace gaitd::tools
