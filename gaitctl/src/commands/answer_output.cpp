/*
 * Writes a JSON value to stdout as one line, handing text and newline to a single fwrite.
 */
#include <gaitctl/commands/answer_output.hpp>
#include <json/writer.hpp>

#include <cstdio>
#include <string>

namespace gaitctl::commands {

void print_json_line(const json::Value& result) {
  std::string line = json::to_string(result);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace gaitctl::commands
