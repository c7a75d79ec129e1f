/*
 * Writes report text to the standard streams and pads it to a width counted in UTF-8 characters,
 * not bytes. Each write is flushed at once, so live lines without a line feed still appear.
 */
#include <gaitctl/commands/shared/report_text.hpp>

#include <json/writer.hpp>

#include <cstdio>

namespace gaitctl::commands {

namespace {

void put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  // Continuation bytes (10xxxxxx) are not counted: the arrow → has three bytes and counts as one.
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

std::string spaces_to(std::string_view text, std::size_t width) {
  const std::size_t have = characters(text);
  // Text at or over the width is left uncut; the test also keeps the subtraction from wrapping.
  return std::string(have < width ? width - have : 0, ' ');
}

}  // namespace

void print_out(std::string_view text) {
  put(stdout, text);
}
void print_err(std::string_view text) {
  put(stderr, text);
}

void print_json_line(const json::Value& value) {
  print_out(json::to_string(value) + "\n");
}

std::string pad_right(std::string_view text, std::size_t width) {
  return std::string(text) + spaces_to(text, width);
}

std::string pad_left(std::string_view text, std::size_t width) {
  return spaces_to(text, width) + std::string(text);
}

}  // namespace gaitctl::commands
