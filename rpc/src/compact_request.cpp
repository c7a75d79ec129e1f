#include <rpc/request_readers.hpp>

#include <json/cursor.hpp>

#include <cstdint>
#include <cstring>

namespace rpc {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the compact shape byte by byte; any surprise declines the line.
class CompactScan {
 public:
  explicit CompactScan(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  std::string_view rest() const { return text_.substr(pos_); }

  bool literal(std::string_view word) {
    if (text_.size() - pos_ < word.size() ||
        std::memcmp(text_.data() + pos_, word.data(), word.size()) != 0)
      return false;
    pos_ += word.size();
    return true;
  }

  // A string of printable ASCII without escapes: what it holds is its bytes.
  bool plain_string(std::string_view& out) {
    if (!literal("\"")) return false;
    const std::size_t start = pos_;
    for (; pos_ < text_.size(); ++pos_) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        out = text_.substr(start, pos_ - start);
        ++pos_;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }

  // null, a plain string, or up to 19 digits without a leading zero (always
  // within 64 bits); longer numbers, signs, fractions and exponents decline.
  bool id(std::optional<Id>& out) {
    if (literal("null")) {
      out.reset();
      return true;
    }
    if (pos_ < text_.size() && text_[pos_] == '"') {
      std::string_view text;
      if (!plain_string(text)) return false;
      out = Id::text(std::string(text));
      return true;
    }
    const std::size_t start = pos_;
    std::uint64_t n = 0;
    for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_)
      n = n * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
    const std::size_t digits = pos_ - start;
    if (digits == 0 || digits > 19 || (digits > 1 && text_[start] == '0')) return false;
    out = Id::number(n);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool read_compact_request(std::string_view line, Request& out) {
  while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  if (line.empty() || line.back() != '}') return false;
  line.remove_suffix(1);

  CompactScan scan(line);
  std::string_view text;
  if (!scan.literal(R"({"jsonrpc":)") || !scan.plain_string(text)) return false;
  out.jsonrpc.assign(text);
  out.id.reset();
  if (scan.literal(R"(,"id":)") && !scan.id(out.id)) return false;
  if (!scan.literal(R"(,"method":)") || !scan.plain_string(text)) return false;
  out.method.assign(text);
  out.params.reset();
  if (scan.at_end()) return true;
  if (!scan.literal(R"(,"params":)")) return false;

  // The params' value ends where the request's closing brace was taken off;
  // it sits one level down, inside the request object.
  json::Cursor params(scan.rest(), 1);
  auto value = params.value();
  if (!value || params.peek_significant() != -1) return false;
  if (!value->is_null()) out.params = std::move(*value);
  return true;
}

}  // namespace rpc
