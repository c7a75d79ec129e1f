// A stand-in for the mesh helper: started as the program would start the
// real one, it leaves its command line, the request it was given and the
// status it found in the run's folder, then does what the test's script beside it says for the
// request's action. Script ("fake-helper-script.json" next to this program):
//
//   {"<action>": {"result": <value written as the result file, as is>,
//                 "exit": <status>, "files": {"<name>": "<content>"},
//                 "keep_running": true}}
//
// Without a "result" no result file is written. An action the script does
// not name exits 0 with {"ok":true,"value":null}.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string after(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const std::filesystem::path request_file = after(args, "--request");
  const std::filesystem::path result_file = after(args, "--result");
  if (request_file.empty() || result_file.empty()) return 64;
  const auto folder = request_file.parent_path();

  nlohmann::json command_line = args;
  command_line.erase(command_line.begin());
  write_file(folder / "helper-command-line.json", command_line.dump());
  const auto request_text = read_file(request_file);
  write_file(folder / "helper-request.json", request_text);
  // What the program had recorded when the helper started.
  if (std::filesystem::exists(folder / "status.json"))
    write_file(folder / "helper-saw-status.json", read_file(folder / "status.json"));
  const auto request = nlohmann::json::parse(request_text, nullptr, false);
  if (!request.is_object() || !request.contains("action")) return 65;

  const auto script = nlohmann::json::parse(
      read_file(std::filesystem::path(args[0]).parent_path() / "fake-helper-script.json"), nullptr,
      false);
  const std::string action = request["action"].get<std::string>();
  const auto step = script.is_object() && script.contains(action)
                        ? script[action]
                        : nlohmann::json{{"result", {{"ok", true}, {"value", nullptr}}}};
  if (step.contains("files"))
    for (const auto& [name, content] : step["files"].items())
      write_file(request["folder"].get<std::string>() + "/" + name, content.get<std::string>());
  if (step.contains("result")) write_file(result_file, step["result"].dump());
  if (step.value("keep_running", false))
    while (true) pause();  // until the program ends it
  return step.value("exit", 0);
}
