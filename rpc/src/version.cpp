#include <rpc/version.hpp>

#include <fmt/format.h>

namespace rpc {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string fault(std::string_view what, std::string_view part) {
  return fmt::format("invalid version: {} in the {}", what, part);
}

std::string missing(std::string_view part) {
  return fmt::format("invalid version: the {} is missing", part);
}

std::string unexpected_char(char c, std::string_view part) {
  return fault(fmt::format("unexpected character `{}`", c), part);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<std::uint64_t, std::string> number(std::string_view part) {
    std::size_t start = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    if (at_ == start) {
      if (at_ == text_.size()) return std::unexpected(missing(part));
      return std::unexpected(unexpected_char(text_[at_], part));
    }
    if (at_ - start > 1 && text_[start] == '0') return std::unexpected(fault("leading zero", part));
    std::uint64_t v = 0;
    for (std::size_t i = start; i < at_; ++i) {
      auto digit = static_cast<std::uint64_t>(text_[i] - '0');
      if (v > (UINT64_MAX - digit) / 10)
        return std::unexpected(fmt::format("invalid version: the {} is too large", part));
      v = v * 10 + digit;
    }
    return v;
  }

  // A dot-separated list of identifiers up to `stop` (or the end).
  std::expected<std::string, std::string> identifiers(std::string_view part, std::string_view stops,
                                                      bool numeric_rules) {
    std::size_t start = at_;
    std::size_t item = at_;
    while (true) {
      if (at_ == text_.size() || stops.find(text_[at_]) != std::string_view::npos ||
          text_[at_] == '.') {
        if (at_ == item) return std::unexpected(fault("empty identifier", part));
        std::string_view id = text_.substr(item, at_ - item);
        bool numeric = id.find_first_not_of("0123456789") == std::string_view::npos;
        if (numeric_rules && numeric && id.size() > 1 && id[0] == '0')
          return std::unexpected(fault("leading zero", part));
        if (at_ == text_.size() || text_[at_] != '.') break;
        item = ++at_;
        continue;
      }
      if (!is_identifier_char(text_[at_]))
        return std::unexpected(unexpected_char(text_[at_], part));
      ++at_;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool done() const { return at_ == text_.size(); }
  char next() const { return text_[at_]; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("invalid version: empty text"));
  Parser p(text);
  Version v;
  struct Step {
    std::uint64_t Version::*target;
    std::string_view part;
  };
  static constexpr Step steps[] = {{&Version::major, "major number"},
                                   {&Version::minor, "minor number"},
                                   {&Version::patch, "patch number"}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = p.number(steps[i].part);
    if (!n) return std::unexpected(std::move(n.error()));
    v.*steps[i].target = *n;
    if (i < 2 && !p.take('.')) {
      if (p.done()) return std::unexpected(missing(steps[i + 1].part));
      return std::unexpected(unexpected_char(p.next(), steps[i].part));
    }
  }
  if (p.take('-')) {
    auto pre = p.identifiers("pre-release identifiers", "+", true);
    if (!pre) return std::unexpected(std::move(pre.error()));
    v.pre = std::move(*pre);
  }
  if (p.take('+')) {
    auto build = p.identifiers("build identifiers", "", false);
    if (!build) return std::unexpected(std::move(build.error()));
    v.build = std::move(*build);
  }
  if (!p.done()) return std::unexpected(unexpected_char(p.next(), "patch number"));
  return v;
}

std::string Version::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

json::Value to_value(const Version& version) {
  return version.to_string();
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::Version>::read(const records::Node& node,
                                                          rpc::Version& out) {
  if (node.kind != records::Kind::string)
    return std::unexpected(records::invalid_type(node, "a semantic version"));
  auto v = rpc::Version::parse(node.string);
  if (!v)
    return std::unexpected(records::Refusal{std::move(v.error()), records::refusal_position(node)});
  out = std::move(*v);
  return {};
}
