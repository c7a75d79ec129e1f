// Reads the few elements and attributes of an MJCF text that the kinematics
// needs (bodies, hinge joints, sites); everything else is ignored.
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <utility>

#include "kinematics/model.hpp"

namespace kinematics {
namespace {

using Unexpected = std::unexpected<MjcfError>;

// Wraps one error alternative so that it converts to the std::expected of whichever function
// returns it, whatever that function's value type is.
Unexpected fail(auto kind) {
  return Unexpected(MjcfError{std::move(kind)});
}

// Length in bytes of a Unicode white-space character at the start of `s`, or 0.
std::size_t white_space_length(std::string_view s) {
  // char may be signed, and a byte such as 0xc2 would then be negative and never equal the
  // constants below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char c = byte(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // The two-byte forms, U+0085 and U+00A0. The size is tested first so that byte(1) stays inside
  // the view.
  if (c == 0xc2 && s.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
  // The forms left are three bytes long, so a shorter rest cannot match, and byte(2) may be read
  // from here on.
  if (s.size() < 3) return 0;
  const unsigned b1 = byte(1), b2 = byte(2);
  if (c == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
  // U+2000 to U+200A, then U+2028, U+2029 and U+202F.
  if (c == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) return 3;
  if (c == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

// The tokens are views into `s` and must not outlive it. Runs of white space and white space at
// either end give no empty tokens, so " 1  0 " yields "1" and "0".
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Skips the whole character, since stepping one byte into a multi-byte space would leave its
    // tail at the front of the next token.
    if (const std::size_t n = white_space_length(s.substr(i)); n > 0) {
      if (i > start) tokens.push_back(s.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < s.size()) tokens.push_back(s.substr(start));
  return tokens;
}

// A decimal number with an optional sign and exponent, or inf / nan.
std::optional<double> parse_number(std::string_view token) {
  std::string_view digits = token;
  // std::from_chars rejects a leading plus, so one is removed here. For "+-1" it is kept, so that
  // the token is refused and not read as -1.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  // The reader would accept "nan(...)", which is not a number here.
  if (digits.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole token must be used up: "1.5x" stops early and is refused, and "1e999" is refused as
  // out of range.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A number attribute of `count` numbers; absent when the element lacks it.
std::expected<std::optional<std::vector<double>>, MjcfError> read_numbers(pugi::xml_node element,
                                                                          const char* attr,
                                                                          std::size_t count) {
  // Three outcomes: an empty optional when the attribute is absent, an error when it is malformed,
  // otherwise exactly `count` numbers, so callers may index the list without checking its size.
  const pugi::xml_attribute attribute = element.attribute(attr);
  if (!attribute) return std::nullopt;
  std::vector<double> numbers;
  for (const std::string_view token : split_white_space(attribute.value())) {
    const std::optional<double> number = parse_number(token);
    if (!number) {
      return fail(MjcfError::BadFloat{element.name(), attr, std::string(token)});
    }
    numbers.push_back(*number);
  }
  // Checked after all tokens are read, so a bad number is reported ahead of a wrong count. An
  // attribute that is present but empty ends up here with zero numbers.
  if (numbers.size() != count) {
    return fail(MjcfError::BadVector{element.name(), attr, count, numbers.size()});
  }
  return numbers;
}

// A vector too short to have a direction becomes the z axis, which avoids dividing by almost zero.
// An axis of "0 0 2" becomes exactly (0, 0, 1), the case turned() has a shorter formula for.
Vec3 unit_or_z(Vec3 v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (n < 1e-12) return {0.0, 0.0, 1.0};
  return {v.x / n, v.y / n, v.z / n};
}

// `pos` before `quat`, so a bad `pos` is the one reported when both are bad.
std::expected<Pose, MjcfError> read_pose(pugi::xml_node element) {
  Pose pose;
  auto pos = read_numbers(element, "pos", 3);
  if (!pos) return Unexpected(std::move(pos.error()));
  // The outer optional level says whether the attribute was there. Without it the position keeps
  // Pose's default.
  if (*pos) pose.position = {(**pos)[0], (**pos)[1], (**pos)[2]};
  auto quat = read_numbers(element, "quat", 4);
  if (!quat) return Unexpected(std::move(quat.error()));
  if (*quat) {
    const auto& q = **quat;
    // The order in the text is w, x, y, z. Values such as 0.707107 are rounded, so the length is
    // slightly off one, and that error would grow along a chain if it were left in.
    pose.rotation = normalized_or_identity({q[0], q[1], q[2], q[3]});
  }
  return pose;
}

bool is_element(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && name == node.name();
}

// Looks at direct children only and returns the first match. When there is none it gives a null
// node, which tests as false.
pugi::xml_node first_child_element(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node child : parent.children()) {
    if (is_element(child, name)) return child;
  }
  return {};
}

// A site as read, kept until build_site_chains() turns it into the model's lists. `local` is
// relative to the body with index `body`.
struct ParsedSite {
  std::string name;
  std::size_t body = 0;
  Pose local;
};

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Collects bodies, joints and sites in the model's orders, then derives the
// site chains.
class ModelBuilder {
 public:
  // Good for one call per builder, since the result is moved out of model_ at the end. The first
  // error ends the parse and no partial model is returned. The nodes are handles into `document`,
  // so names are copied into strings before it goes away.
  std::expected<Model, MjcfError> parse(std::string_view text) {
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
      return fail(
          MjcfError::Xml{fmt::format("{} at offset {}", result.description(), result.offset)});
    }
    const pugi::xml_node worldbody = first_child_element(document.document_element(), "worldbody");
    if (!worldbody) return fail(MjcfError::NoWorldbody{});
    pugi::xml_node root;
    // Only direct children of worldbody are considered, and the first body with this name becomes
    // the root.
    for (pugi::xml_node child : worldbody.children()) {
      if (is_element(child, "body") &&
          std::string_view(child.attribute("name").value()) == "trunk_base") {
        root = child;
        break;
      }
    }
    if (!root) return fail(MjcfError::NoTrunkBase{});

    // Only the height of the root counts: the trunk frame is the root frame.
    auto pos = read_numbers(root, "pos", 3);
    if (!pos) return Unexpected(std::move(pos.error()));
    model_.trunk_height_m_ = *pos ? (**pos)[2] : 0.0;
    // The root becomes body 0, with no parent, an identity transform and no hinge. The loops that
    // climb to the root rely on it being the one body without a parent.
    add_body(root.attribute("name").value(), std::nullopt, Pose::identity(), std::nullopt);
    if (auto sites = read_sites(root, 0); !sites) return Unexpected(std::move(sites.error()));

    // Depth-first pre-order without recursion, so a deeply nested text cannot
    // exhaust the stack.
    std::vector<std::pair<pugi::xml_node, std::size_t>> pending;
    push_children(root, 0, pending);
    while (!pending.empty()) {
      // Copied out by value, because pop_back() destroys the entry.
      const auto [element, parent] = pending.back();
      pending.pop_back();
      auto index = read_body(element, parent);
      if (!index) return Unexpected(std::move(index.error()));
      // Children can be pushed only now, as they need the index their parent has just been given.
      push_children(element, *index, pending);
    }
    build_site_chains();
    return std::move(model_);
  }

 private:
  struct Hinge {
    std::string name;
    Vec3 axis;
    std::optional<JointRange> range;
  };

  static void push_children(pugi::xml_node element, std::size_t index,
                            std::vector<std::pair<pugi::xml_node, std::size_t>>& pending) {
    const std::size_t first = pending.size();
    for (pugi::xml_node child : element.children()) {
      if (is_element(child, "body")) pending.emplace_back(child, index);
    }
    // The stack gives back the last entry first, so the new entries are reversed to keep the
    // text's order. Under the trunk, yaw2roll is popped before neck and bearing_roll, and its
    // whole leg is finished before the neck starts. Body and joint numbering depend on this.
    // Entries below `first` belong to earlier elements and must not move.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }

  // Joint and pose are read in full before the body is added, so the index handed out always
  // belongs to a complete entry.
  std::expected<std::size_t, MjcfError> read_body(pugi::xml_node element, std::size_t parent) {
    const pugi::xml_attribute name = element.attribute("name");
    if (!name) return fail(MjcfError::UnnamedBody{fmt::format("child of body index {}", parent)});

    std::optional<Hinge> hinge;
    // Only the first joint child is read, which gives a body at most one hinge. Without an axis it
    // turns about z, and without a range it is stored as having none.
    if (const pugi::xml_node joint = first_child_element(element, "joint")) {
      auto axis = read_numbers(joint, "axis", 3);
      if (!axis) return Unexpected(std::move(axis.error()));
      auto range = read_numbers(joint, "range", 2);
      if (!range) return Unexpected(std::move(range.error()));
      hinge = Hinge{joint.attribute("name").value(),
                    *axis ? unit_or_z({(**axis)[0], (**axis)[1], (**axis)[2]}) : Vec3{0, 0, 1},
                    *range ? std::optional(JointRange{(**range)[0], (**range)[1]}) : std::nullopt};
    }
    auto local = read_pose(element);
    if (!local) return Unexpected(std::move(local.error()));

    const std::size_t index = add_body(name.value(), parent, *local, std::move(hinge));
    if (auto sites = read_sites(element, index); !sites) {
      return Unexpected(std::move(sites.error()));
    }
    return index;
  }

  // Appends one entry to each of the body lists, which must stay equal in length because one index
  // is used for all of them.
  std::size_t add_body(std::string name, std::optional<std::size_t> parent, const Pose& local,
                       std::optional<Hinge> hinge) {
    BodyJoint joint;
    if (hinge) {
      // The joint's index is the list's size before the push, so this line has to come first.
      joint = {true, model_.joint_names_.size(), hinge->axis};
      model_.joint_names_.push_back(std::move(hinge->name));
      model_.joint_ranges_.push_back(hinge->range);
    }
    model_.body_names_.push_back(std::move(name));
    model_.body_parents_.push_back(parent);
    model_.body_transforms_.push_back(local);
    model_.body_joints_.push_back(joint);
    return model_.body_names_.size() - 1;
  }

  std::expected<void, MjcfError> read_sites(pugi::xml_node element, std::size_t body) {
    for (pugi::xml_node child : element.children()) {
      // A site without a name is skipped and is no error, unlike a body without one.
      if (!is_element(child, "site") || !child.attribute("name")) continue;
      auto local = read_pose(child);
      if (!local) return Unexpected(std::move(local.error()));
      sites_.push_back({child.attribute("name").value(), body, *local});
    }
    return {};
  }

  void build_site_chains() {
    for (ParsedSite& site : sites_) {
      std::vector<ChainLink> chain;
      // Climbs from the site's body and stops at the root without adding it. For left_foot this
      // collects ankle_left, leg, left_upper_leg, hip_l and yaw2roll, which are then reversed. A
      // site on the root collects nothing and keeps only its own link.
      for (std::optional<std::size_t> body = site.body; model_.body_parents_[*body];
           body = model_.body_parents_[*body]) {
        chain.push_back({model_.body_joints_[*body], model_.body_transforms_[*body]});
      }
      std::reverse(chain.begin(), chain.end());
      // The site's offset is always the last link, and SiteSet reads it from there with back().
      chain.push_back({BodyJoint{}, site.local});
      model_.site_names_.push_back(std::move(site.name));
      model_.site_bodies_.push_back(site.body);
      model_.site_chains_.push_back(std::move(chain));
    }
  }

  Model model_;
  std::vector<ParsedSite> sites_;
};

std::expected<Model, MjcfError> Model::from_mjcf(std::string_view text) {
  return ModelBuilder().parse(text);
}

std::string MjcfError::debug() const {
  // One overload per error kind, so std::visit does not compile if a kind is left out. Doubled
  // braces in the formats print as single ones, as in BadFloat { tag: "body", attr: "pos", value:
  // "x" }.
  struct Debug {
    std::string operator()(const Xml& e) const { return fmt::format("Xml({})", quoted(e.message)); }
    std::string operator()(const NoWorldbody&) const { return "NoWorldbody"; }
    std::string operator()(const NoTrunkBase&) const { return "NoTrunkBase"; }
    std::string operator()(const UnnamedBody& e) const {
      return fmt::format("UnnamedBody({})", quoted(e.text));
    }
    std::string operator()(const BadFloat& e) const {
      return fmt::format("BadFloat {{ tag: {}, attr: {}, value: {} }}", quoted(e.tag),
                         quoted(e.attr), quoted(e.value));
    }
    std::string operator()(const BadVector& e) const {
      return fmt::format("BadVector {{ tag: {}, attr: {}, expected: {}, got: {} }}", quoted(e.tag),
                         quoted(e.attr), e.expected, e.got);
    }
  };
  return std::visit(Debug{}, kind);
}

}  // namespace kinematics
