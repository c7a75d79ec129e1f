#pragma once
// How the command bodies put their reports out: text on standard output or
// standard error, flushed at once so the two streams keep their order, and
// a daemon's answer as one compact JSON line (members by name); and the
// column filling of their tables, by characters, never cutting a longer
// text.
//
// Main thread of the command; writes ignore failures, as a closed pipe ends
// the process anyway.
#include <json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace gaitctl::commands {

void print_out(std::string_view text);
void print_err(std::string_view text);
// `value` written compact, then a line feed, on standard output.
void print_json_line(const json::Value& value);

// `text` followed (`pad_right`) or preceded (`pad_left`) by spaces up to
// `width` characters; a character is one UTF-8 sequence.
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace gaitctl::commands
