#include "corvane/printer_lan/upload_reader.hpp"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "corvane/ascii.hpp"
#include "corvane/printer_lan/http_action.hpp"
#include "corvane/utf8.hpp"

namespace corvane::printer_lan_upload {
namespace {

using printer_lan::response_too_long;

// The largest magnitude a double holds as an exact integer.
constexpr double exact_integer_limit = 9'007'199'254'740'991.0;

std::unexpected<Error> refused_with(const std::string& what) {
  return fail(what + "），请在设备上核对");
}

bool token_character(char c) {
  static constexpr std::string_view others = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         others.find(c) != std::string_view::npos;
}

// Digits in base 10 or 16 after one optional "+", at least one; values past
// `ceiling` read as `ceiling` + 1 so that no count wraps.
std::optional<std::uint64_t> unsigned_number(std::string_view text, int base,
                                             std::uint64_t ceiling) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = base == 10 ? (c >= '0' && c <= '9' ? c - '0' : -1) : ascii::hex_value(c);
    if (digit < 0) return std::nullopt;
    value = std::min(value * base + static_cast<std::uint64_t>(digit), ceiling + 1);
  }
  return value;
}

// "HTTP/1.0" or "HTTP/1.1", a space and three digits from 100 to 599 but 101;
// the reason phrase after it does not matter.
std::optional<std::uint16_t> status_of(std::string_view line) {
  if (!utf8::valid(line)) return std::nullopt;
  const auto space = line.find(' ');
  const auto version = line.substr(0, space);
  if (space == std::string_view::npos || (version != "HTTP/1.0" && version != "HTTP/1.1"))
    return std::nullopt;
  const auto code = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
  if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  if (status < 100 || status > 599 || status == 101) return std::nullopt;
  return static_cast<std::uint16_t>(status);
}

struct Framing {
  std::optional<std::uint64_t> length;
  bool chunked = false;
};

// The header lines up to the empty one; only the two that frame the body count.
Result<Framing> read_headers(BufferedSource& source, std::size_t& budget) {
  Framing framing;
  bool encoded = false;
  while (true) {
    auto line = read_line(source, budget);
    if (!line) return std::unexpected(line.error());
    if (line->empty()) break;
    auto header = parse_header_line(*line);
    if (!header) return std::unexpected(header.error());
    const std::string name = ascii::lower(header->first);
    if (name == "content-length") {
      const auto length = unsigned_number(header->second, 10, body_limit);
      if (framing.length || !length) return fail(answer_invalid);
      if (*length > body_limit) return fail(response_too_long);
      framing.length = length;
    } else if (name == "transfer-encoding") {
      if (encoded || ascii::lower(header->second) != "chunked") return fail(answer_invalid);
      encoded = framing.chunked = true;
    }
  }
  if (framing.length && framing.chunked) return fail(answer_invalid);
  return framing;
}

// Appends exactly `count` bytes of the source to `body`.
Result<void> read_exactly(BufferedSource& source, std::uint64_t count, std::string& body) {
  while (count > 0) {
    auto bytes = source.available();
    if (!bytes || bytes->empty()) return fail(answer_interrupted);
    const auto taken = std::min<std::uint64_t>(count, bytes->size());
    body.append(bytes->substr(0, taken));
    source.consume(taken);
    count -= taken;
  }
  return {};
}

Result<std::string> read_chunked(BufferedSource& source, std::size_t& head_left) {
  std::string body;
  while (true) {
    std::size_t line_left = chunk_line_budget;
    auto line = read_line(source, line_left);
    if (!line) return std::unexpected(line.error());
    const std::string_view size_text = std::string_view(*line).substr(0, line->find(';'));
    const auto size = unsigned_number(size_text, 16, body_limit);
    if (!size) return fail(answer_invalid);
    if (*size == 0) break;
    if (*size > body_limit - body.size()) return fail(response_too_long);
    if (auto read = read_exactly(source, *size, body); !read) return std::unexpected(read.error());
    std::string end;
    if (auto read = read_exactly(source, 2, end); !read) return std::unexpected(read.error());
    if (end != "\r\n") return fail(answer_invalid);
  }
  while (true) {
    auto trailer = read_line(source, head_left);
    if (!trailer) return std::unexpected(trailer.error());
    if (trailer->empty()) return body;
    if (auto header = parse_header_line(*trailer); !header) return std::unexpected(header.error());
  }
}

Result<std::string> read_to_end(BufferedSource& source) {
  std::string body;
  while (true) {
    auto bytes = source.available();
    if (!bytes) return fail(answer_interrupted);
    if (bytes->empty()) return body;
    if (bytes->size() > body_limit - body.size()) return fail(response_too_long);
    body.append(*bytes);
    source.consume(bytes->size());
  }
}

Result<std::string> read_body(BufferedSource& source, std::uint16_t status, const Framing& framing,
                              std::size_t& head_left) {
  if (status == 204 || status == 304) return std::string();
  if (framing.length) {
    std::string body;
    if (auto read = read_exactly(source, *framing.length, body); !read)
      return std::unexpected(read.error());
    return body;
  }
  if (framing.chunked) return read_chunked(source, head_left);
  return read_to_end(source);
}

// The kind word of a `code` that is no exact integer.
const char* code_kind(const nlohmann::json& code) {
  switch (code.type()) {
    case nlohmann::json::value_t::null:
      return "空值";
    case nlohmann::json::value_t::boolean:
      return "布尔值";
    case nlohmann::json::value_t::string:
      return "字符串";
    case nlohmann::json::value_t::array:
      return "数组";
    case nlohmann::json::value_t::object:
      return "对象";
    default:
      return "缺失";
  }
}

// The text with every number too large for a double written as one that a
// double holds and that is still out of the exact-integer range: the JSON
// reader refuses the first, and the receipt's judgement is the same for both.
std::string with_overflows_bounded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        in_string = false;
      ++i;
      continue;
    }
    if (c == '"') in_string = true;
    if (c != '-' && (c < '0' || c > '9')) {
      out += c;
      ++i;
      continue;
    }
    const std::size_t end = text.find_first_not_of("+-.0123456789eE", i);
    const std::string number(text.substr(i, end - i));
    i = end == std::string_view::npos ? text.size() : end;
    // Past a double's range only: a number that merely rounds to zero stays.
    // Read as JSON writes numbers, whatever the program's locale.
    static const locale_t json_numbers = newlocale(LC_ALL_MASK, "C", locale_t{});
    out += std::isinf(strtod_l(number.c_str(), nullptr, json_numbers))
               ? (number.starts_with('-') ? "-1e300" : "1e300")
               : number;
  }
  return out;
}

// Judged mode: the printer's own receipt in the body of its 200.
Result<void> judge_receipt(const std::string& body) {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded())
    parsed = nlohmann::json::parse(with_overflows_bounded(body), nullptr, false);
  if (parsed.is_discarded()) return fail(answer_invalid);
  static const std::string unconfirmed = "收件回执格式未确认（设备码类型：";
  if (!parsed.is_object() || !parsed.contains("code")) return refused_with(unconfirmed + "缺失");
  const auto& code = parsed["code"];
  if (!code.is_number()) return refused_with(unconfirmed + code_kind(code));
  long long value = 0;
  if (code.is_number_unsigned()) {
    const auto number = code.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(exact_integer_limit))
      return refused_with(unconfirmed + "超出范围");
    value = static_cast<long long>(number);
  } else if (code.is_number_integer()) {
    value = code.get<long long>();
    if (value < -static_cast<long long>(exact_integer_limit))
      return refused_with(unconfirmed + "超出范围");
  } else {
    const double number = code.get<double>();
    if (!std::isfinite(number) || std::fabs(number) > exact_integer_limit)
      return refused_with(unconfirmed + "超出范围");
    if (number != std::trunc(number)) return refused_with(unconfirmed + "非整数");
    value = static_cast<long long>(number);
  }
  if (value == 200) return {};
  return refused_with("打印机拒绝接收文件（HTTP 200，设备错误码 " + std::to_string(value));
}

}  // namespace

Result<std::string_view> BufferedSource::available() {
  if (start_ == end_) {
    auto got = fill_(buffer_);
    if (!got) return std::unexpected(got.error());
    start_ = 0;
    end_ = *got;
  }
  return std::string_view(buffer_.data() + start_, end_ - start_);
}

Result<std::string> read_line(BufferedSource& source, std::size_t& budget) {
  std::string line;
  while (true) {
    auto bytes = source.available();
    if (!bytes || bytes->empty()) return fail(answer_interrupted);
    const auto newline = bytes->find('\n');
    const std::size_t taken = newline == std::string_view::npos ? bytes->size() : newline + 1;
    if (taken > budget - line.size()) return fail(response_too_long);
    line.append(bytes->substr(0, taken));
    source.consume(taken);
    if (newline != std::string_view::npos) break;
  }
  budget -= line.size();
  if (!line.ends_with("\r\n")) return fail(answer_invalid);
  line.resize(line.size() - 2);
  return line;
}

Result<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
  const auto colon = line.find(':');
  if (!utf8::valid(line) || colon == std::string_view::npos) return fail(answer_invalid);
  const auto name = line.substr(0, colon);
  auto value = line.substr(colon + 1);
  const bool value_ok = std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
  if (name.empty() || !std::ranges::all_of(name, token_character) || !value_ok)
    return fail(answer_invalid);
  const auto first = value.find_first_not_of(" \t");
  value = first == std::string_view::npos
              ? std::string_view()
              : value.substr(first, value.find_last_not_of(" \t") - first + 1);
  return std::pair{std::string(name), std::string(value)};
}

Result<Answer> read_response(BufferedSource& source, Mode mode, CancelWriter* refused) {
  std::size_t head_left = head_budget;
  std::uint16_t status = 0;
  Framing framing;
  do {
    auto line = read_line(source, head_left);
    if (!line) return std::unexpected(line.error());
    const auto parsed = status_of(*line);
    if (!parsed) return fail(answer_invalid);
    status = *parsed;
    auto headers = read_headers(source, head_left);
    if (!headers) return std::unexpected(headers.error());
    framing = *headers;
    const bool announces_body = framing.chunked || framing.length.value_or(0) != 0;
    if (status < 200 && announces_body) return fail(answer_invalid);
  } while (status < 200);

  const auto stop_writer = [&] {
    if (refused) refused->cancel();
  };
  if (status != 200) {
    if (mode == Mode::judged)
      return refused_with("打印机拒绝接收文件（HTTP " + std::to_string(status));
    stop_writer();
  }
  auto body = read_body(source, status, framing, head_left);
  if (!body) return std::unexpected(body.error());
  Answer answer{status, std::move(*body)};
  if (mode == Mode::per_range) {
    if (status == 200 && !range_accepted(answer)) stop_writer();
    return answer;
  }
  if (auto judged = judge_receipt(answer.body); !judged) return std::unexpected(judged.error());
  return answer;
}

bool range_accepted(const Answer& answer) {
  if (answer.status != 200) return false;
  const auto parsed = nlohmann::json::parse(answer.body, nullptr, false);
  if (!parsed.is_object()) return false;
  const auto code = parsed.find("error_code");
  return code != parsed.end() && code->is_number() && *code == 0;
}

}  // namespace corvane::printer_lan_upload
